// Upload: transcribing a chosen audio file, with the result in a card.
import { openDialog } from '../shared/core.js';
import { api } from '../shared/api.js';
import { fileNameOf, truncate } from './format.js';
import { copyText, setStatus } from './dom.js';

const AUDIO_EXTENSIONS = ['mp3', 'm4a', 'wav', 'webm', 'ogg', 'oga', 'opus', 'flac', 'mp4', 'mpeg', 'mpga'];

const upload = { path: null };

async function chooseAudioFile() {
  let picked;
  try {
    picked = await openDialog({ multiple: false, directory: false, filters: [{ name: 'Audio', extensions: AUDIO_EXTENSIONS }] });
  } catch (e) {
    console.error('file pick failed', e);
    return;
  }
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) return;
  upload.path = path;
  document.getElementById('uploadFilename').textContent = fileNameOf(path);
  document.getElementById('uploadTranscribe').disabled = false;
  setStatus('uploadStatus', '');
}

async function transcribeChosen() {
  if (!upload.path) return;
  const transcribe = document.getElementById('uploadTranscribe');
  const choose = document.getElementById('uploadChoose');
  const card = document.getElementById('uploadResultCard');
  transcribe.disabled = true;
  choose.disabled = true;
  setStatus('uploadStatus', 'Transcribing… this can take a while for long files.');
  card.hidden = true;
  try {
    const text = await api.transcribeUpload(upload.path, document.getElementById('uploadSaveHistory').checked);
    document.getElementById('uploadResultText').textContent = text ?? '';
    card.hidden = false;
    setStatus('uploadStatus', 'Done.');
  } catch (e) {
    setStatus('uploadStatus', truncate(e ?? 'transcription failed', 240), true);
  } finally {
    transcribe.disabled = false;
    choose.disabled = false;
  }
}

export function wireUploadView() {
  document.getElementById('uploadSaveHistory').checked = false;
  document.getElementById('uploadChoose').addEventListener('click', chooseAudioFile);
  document.getElementById('uploadTranscribe').addEventListener('click', transcribeChosen);
  document.getElementById('uploadCopy').addEventListener('click', () => {
    const text = document.getElementById('uploadResultText').textContent;
    if (text) copyText(text);
  });
}
