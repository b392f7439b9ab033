/*
 * Defines the JSON form of the service's requests and pages, with one constant field table per
 * record and codec functions that forward to it. The three request types can be read and written,
 * while the item and page types have only a write function here. Limits on the values are not
 * enforced here; the code that uses a request applies them.
 */
#include "vorlane_desktop/service/group_request.hpp"
#include "vorlane_desktop/service/library_pages.hpp"
#include "vorlane_desktop/service/link_request.hpp"
#include "vorlane_desktop/service/page_request.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::service::DictionaryItem;
using vorlane_desktop::service::DictionaryPage;
using vorlane_desktop::service::GroupPage;
using vorlane_desktop::service::GroupRequest;
using vorlane_desktop::service::JobPage;
using vorlane_desktop::service::LinkRequest;
using vorlane_desktop::service::PageRequest;

// after may be missing, which asks for the first page. A limit beyond the allowed range is still
// read, because DesktopService clamps it later.
constexpr auto kPageRequest =
    record_fields("PageRequest", field("after", &PageRequest::after).optional(),
                  field("limit", &PageRequest::limit));

// A blank title or an overlong member list passes this table; acceptable_group_title refuses them.
constexpr auto kGroupRequest = record_fields(
    "GroupRequest", field("group_id", &GroupRequest::group_id),
    field("title", &GroupRequest::title), field("dictionary_ids", &GroupRequest::dictionary_ids));

constexpr auto kLinkRequest = record_fields("LinkRequest", field("origin", &LinkRequest::origin),
                                            field("link_id", &LinkRequest::link_id));

// DesktopService::item fills this record. Readiness is given separately for headwords and full
// text, so one can be true while the other is false.
constexpr auto kDictionaryItem =
    record_fields("DictionaryItem", field("dictionary_id", &DictionaryItem::dictionary_id),
                  field("dictionary_version", &DictionaryItem::dictionary_version),
                  field("title", &DictionaryItem::title), field("status", &DictionaryItem::status),
                  field("headwords_ready", &DictionaryItem::headwords_ready),
                  field("fulltext_ready", &DictionaryItem::fulltext_ready),
                  field("favorite", &DictionaryItem::favorite));

// next_cursor applies to items alone. The groups are a list cut to a maximum, and catalog_revision
// is that of the snapshot they came from.
constexpr auto kDictionaryPage = record_fields(
    "DictionaryPage", field("items", &DictionaryPage::items),
    field("next_cursor", &DictionaryPage::next_cursor), field("groups", &DictionaryPage::groups),
    field("catalog_revision", &DictionaryPage::catalog_revision));

// A client continues by sending next_cursor back as the after of its next PageRequest.
constexpr auto kGroupPage = record_fields("GroupPage", field("items", &GroupPage::items),
                                          field("next_cursor", &GroupPage::next_cursor));

// Pages like GroupPage, with the job id as cursor.
constexpr auto kJobPage = record_fields("JobPage", field("items", &JobPage::items),
                                        field("next_cursor", &JobPage::next_cursor));

}  // namespace

void Codec<PageRequest>::write(JsonWriter& out, const PageRequest& value) {
  kPageRequest.write(out, value);
}
JsonResult<PageRequest> Codec<PageRequest>::read(const Node& node) {
  return kPageRequest.read(node);
}

void Codec<GroupRequest>::write(JsonWriter& out, const GroupRequest& value) {
  kGroupRequest.write(out, value);
}
JsonResult<GroupRequest> Codec<GroupRequest>::read(const Node& node) {
  return kGroupRequest.read(node);
}

void Codec<LinkRequest>::write(JsonWriter& out, const LinkRequest& value) {
  kLinkRequest.write(out, value);
}
JsonResult<LinkRequest> Codec<LinkRequest>::read(const Node& node) {
  return kLinkRequest.read(node);
}

// From here on the records are answers, which the service builds and sends.
void Codec<DictionaryItem>::write(JsonWriter& out, const DictionaryItem& value) {
  kDictionaryItem.write(out, value);
}
void Codec<DictionaryPage>::write(JsonWriter& out, const DictionaryPage& value) {
  kDictionaryPage.write(out, value);
}
void Codec<GroupPage>::write(JsonWriter& out, const GroupPage& value) {
  kGroupPage.write(out, value);
}
void Codec<JobPage>::write(JsonWriter& out, const JobPage& value) {
  kJobPage.write(out, value);
}

}  // namespace vorlane_model::json
