/*
 * Reads, writes and deletes secrets through libsecret's blocking calls. Each public call gets the
 * service, searches it for the target's items and gives up with an error if one of them is locked,
 * before it touches a secret or deletes anything. Failures of the library come back as error
 * results that carry its message. The small structs at the top own the GLib objects, so early
 * returns release them, and no state is kept between calls.
 */
#include "platform/linux/secret_credential_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace quorbel::platform {
namespace {

// With SECRET_SCHEMA_NONE libsecret matches the schema's name as well as the attributes, so an
// item stored under another schema with the same target is not found. The entry with the null name
// ends the attribute list.
const SecretSchema kSchema = {"com.merlisk.app.Credential",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// GLib wants the error pointer to be null when its address is passed in, so each call that can
// fail gets a fresh one.
struct GErrorPtr {
  GError* e = nullptr;
  ~GErrorPtr() {
    if (e) g_error_free(e);
  }
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

template <class T>
struct GObjectPtr {
  T* p = nullptr;
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
};

// Owns the list and one reference to each item. A copy would release both twice, so items_of hands
// out a shared_ptr to a single one.
struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct Attributes {
  // The table frees its keys and values with g_free, so set() gives it duplicates.
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  ~Attributes() { g_hash_table_unref(table); }
  void set(const char* key, const std::string& value) {
    g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str()));
  }
};

// The caller owns the returned reference and puts it into a GObjectPtr.
Result<SecretService*> service() {
  GErrorPtr err;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err.e);
  if (!s) return error("the credential store is not available: " + err.text());
  return s;
}

// The items of a target, locked ones included, with their secrets where unlocked.
Result<std::shared_ptr<ItemList>> items_of(SecretService* s, const std::string& target) {
  Attributes attrs;
  attrs.set("target", target);
  GErrorPtr err;
  auto list = std::make_shared<ItemList>();
  // Without the unlock flag, locked items are listed as they are and no prompt appears. A null
  // list can mean nothing found or a failure; only err.e tells them apart.
  list->items = secret_service_search_sync(
      s, &kSchema, attrs.table,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &err.e);
  if (err.e) return error("the credential store failed: " + err.text());
  return list;
}

bool any_locked(const ItemList& list) {
  for (GList* l = list.items; l; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
  }
  return false;
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> SecretCredentialStore::read(
    const std::string& target) {
  auto s = service();
  if (!s.ok()) return s.error();
  GObjectPtr<SecretService> owned{*s};
  auto list = items_of(*s, target);
  if (!list.ok()) return list.error();
  if (!(*list)->items) return std::optional<std::vector<std::uint8_t>>();
  if (any_locked(**list)) return error(kKeyringLockedError);
  // The first item answers for the target, since write keeps one entry per target.
  SecretValue* value = secret_item_get_secret(SECRET_ITEM((*list)->items->data));
  if (!value) return error("the credential store failed: the entry's secret could not be loaded");
  gsize n = 0;
  const gchar* bytes = secret_value_get(value, &n);
  // Copied while `value` is still held, because the bytes belong to it.
  std::vector<std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(bytes),
                                reinterpret_cast<const std::uint8_t*>(bytes) + n);
  secret_value_unref(value);
  return std::optional<std::vector<std::uint8_t>>(std::move(out));
}

Status SecretCredentialStore::write(const Credential& entry) {
  auto s = service();
  if (!s.ok()) return s.error();
  GObjectPtr<SecretService> owned{*s};
  GErrorPtr err;
  // Checked first: storing into a locked or missing keyring would ask for a prompt.
  GObjectPtr<SecretCollection> keyring{secret_collection_for_alias_sync(
      *s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err.e)};
  if (err.e) return error("the credential store failed: " + err.text());
  // Null without an error means that no collection has the default alias.
  if (!keyring.p) return error(kNoKeyringError);
  if (secret_collection_get_locked(keyring.p)) return error(kKeyringLockedError);

  // One entry per target: an entry of the target under another user goes first.
  auto list = items_of(*s, entry.target);
  if (!list.ok()) return list.error();
  // The search spans all collections, so an item can be locked although the default keyring is
  // open.
  if (any_locked(**list)) return error(kKeyringLockedError);
  for (GList* l = (*list)->items; l; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    GHashTable* attrs = secret_item_get_attributes(item);
    const char* user =
        attrs ? static_cast<const char*>(g_hash_table_lookup(attrs, "user")) : nullptr;
    // Compared before the unref, as `user` points into attrs. An item without a user attribute
    // counts as another user's. With items for "ann" and "bob", writing "ann" deletes only "bob";
    // the store below then overwrites the item with equal attributes in the default keyring.
    const bool same_user = user && entry.user == user;
    if (attrs) g_hash_table_unref(attrs);
    if (same_user) continue;
    GErrorPtr del;
    if (!secret_item_delete_sync(item, nullptr, &del.e)) {
      return error("the credential store failed: " + del.text());
    }
  }

  Attributes attrs;
  attrs.set("target", entry.target);
  attrs.set("user", entry.user);
  // The explicit length keeps zero bytes inside the secret.
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(entry.secret.data()),
                       static_cast<gssize>(entry.secret.size()), "application/octet-stream");
  const std::string label = entry.comment.empty() ? entry.target : entry.comment;
  GErrorPtr store;
  const gboolean stored =
      secret_service_store_sync(*s, &kSchema, attrs.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                value, nullptr, &store.e);
  secret_value_unref(value);
  if (!stored) return error("the credential store failed: " + store.text());
  return {};
}

Result<bool> SecretCredentialStore::remove(const std::string& target) {
  auto s = service();
  if (!s.ok()) return s.error();
  GObjectPtr<SecretService> owned{*s};
  auto list = items_of(*s, target);
  if (!list.ok()) return list.error();
  if (!(*list)->items) return false;
  if (any_locked(**list)) return error(kKeyringLockedError);
  // Deletes the target's items whatever their user; the first failure ends the loop, and earlier
  // deletions stand.
  for (GList* l = (*list)->items; l; l = l->next) {
    GErrorPtr del;
    if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &del.e)) {
      return error("the credential store failed: " + del.text());
    }
  }
  return true;
}

}  // namespace quorbel::platform
