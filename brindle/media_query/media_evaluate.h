#pragma once

#include <cstdint>

#include "brindle/media_query/media_features.h"
#include "brindle/media_query/media_query.h"

namespace brindle::string_id {
class StringIdTable;
}

namespace brindle::media_query {

// Three-valued results of a condition.
enum MediaTruth : std::uint8_t { media_false = 0, media_true = 1, media_unknown = 2 };

// A feature test against the facts; names outside the feature table are false. Interns
// the feature's name.
bool evaluate_media_feature(MediaFeature const& feature, string_id::StringIdTable& names, MediaFeatures const& facts);
// "and", "or" and "not" over the items; an unevaluable item is unknown; any other
// connective is false. Stops at the first item that decides.
MediaTruth evaluate_media_condition(
    MediaCondition const& condition, string_id::StringIdTable& names, MediaFeatures const& facts);
// Whether one query matches: only "all" and the facts' own type (print or screen) can
// match positively; every condition must be true, and "not" turns the result over.
bool media_query_matches(MediaQuery const& query, string_id::StringIdTable& names, MediaFeatures const& facts);
// Whether a media context is in use: every one of its lists has a matching query (a
// list without queries counts as matching).
bool media_list_matches(MediaQueryListList const& list, string_id::StringIdTable& names, MediaFeatures const& facts);

}
