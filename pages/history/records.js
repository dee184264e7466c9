// The stored records that more than one view reads or writes. A leaf.
import { api } from '../shared/api.js';

// The stored history and its lifetime totals; without totals the views sum the list.
export async function readHistory() {
  const list = await api.historyList();
  let totals = null;
  try {
    totals = await api.historyTotals();
  } catch {
    totals = null;
  }
  return { list, totals };
}

// A read-modify-write of the settings: read them afresh, let `change` replace only the
// fields its control owns, save the whole record.
export async function modifySettings(change) {
  const settings = await api.getSettings();
  change(settings);
  await api.saveSettings(settings);
}
