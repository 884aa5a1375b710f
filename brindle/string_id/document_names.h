#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::string_id {

// The interned names of one document (or of any one user, such as a sheet parsed on its
// own): ids from the process-wide `StringIdTable`, up to a share of new names per
// document, and past that share ids of the document's own, which go when it goes.
// So a style sheet with a million class names adds at most its share to the shared
// table, which every later document would otherwise carry, and frees the rest with
// its document.
//
// Within one document equal texts always get one id: a text the document already
// holds as its own keeps that id, any other text takes its shared id when it has one,
// and only a new text beyond the share becomes the document's own. Ids of the
// document's own are `first_document_id` and up; they mean nothing to another document.
// Every name added, shared or own, counts in the calling thread's `InternCounters`.
//
// Belongs to the thread of its document; the shared table has its own lock.
class DocumentNames {
public:
    // The share of one document: the renderer's name limit, so that a widget within that
    // limit only ever sees shared ids.
    static constexpr std::uint32_t max_shared_names = 20000;
    static constexpr std::uint64_t max_shared_bytes = 1048576;

    // `shared` must outlive this object (the process-wide table lives until the end).
    explicit DocumentNames(StringIdTable& shared);
    DocumentNames(DocumentNames const&) = delete;
    DocumentNames& operator=(DocumentNames const&) = delete;

    // The id of `text` in this document, adding it when it is new. Never fails.
    std::uint32_t intern(std::string_view text);
    // The id of `text` when this document already has one; never adds.
    bool find(std::string_view text, std::uint32_t& id) const;
    // The text of `id` (shared or this document's own), an empty text for an id never
    // handed out.
    std::shared_ptr<std::string const> name_of(std::uint32_t id) const;

    StringIdTable& shared() const { return m_shared; }
    // How many names, and bytes, this document added to the shared table.
    std::uint32_t shared_names_added() const { return max_shared_names - m_share.names; }
    std::uint64_t shared_bytes_added() const { return max_shared_bytes - m_share.bytes; }
    // How many names are this document's own.
    std::uint32_t own_names() const { return static_cast<std::uint32_t>(m_own.size()); }

    static bool is_own_id(std::uint32_t id) { return id >= first_document_id; }

private:
    StringIdTable& m_shared;
    StringIdTable::Share m_share { max_shared_names, max_shared_bytes };
    // Keeps `text` where it never moves; gives the kept copy.
    std::string_view keep(std::string_view text);

    // Entry i is the text of id `first_document_id + i`, kept in `m_blocks`; the index keys
    // view the same bytes.
    std::vector<std::string_view> m_own;
    absl::flat_hash_map<absl::string_view, std::uint32_t> m_own_index;
    // The bytes of the own names, one after the other in blocks that never move.
    // OPTIMIZATION: a sheet of a million own names takes a few bytes beside each name.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next { nullptr };
    std::size_t m_block_left { 0 };
};

}
