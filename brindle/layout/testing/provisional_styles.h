#pragma once

#include "brindle/document/document.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::layout::testing {

// FIXME(#26): a stand-in for the cascade while styles are not computed: the declared
// values of the box, float, text and font properties that layout reads, with the fixed
// metrics of the test font, turned into computed styles parent first. Tests and
// `brindle-layout` only.
void compute_provisional_styles(document::Document& document, float default_font_size = 16);

}
