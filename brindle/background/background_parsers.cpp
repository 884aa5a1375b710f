/*
 * Gathers five value parsers in one constant table; its order must match the fields of
 * style::BackgroundParsers, because the initialisation is positional.
 */
#include "brindle/background/background_parsers.h"

#include "brindle/background/background_values.h"
#include "brindle/style/style.h"

namespace brindle::background {

void install_background_parsers()
{
    static constexpr style::BackgroundParsers parsers { &add_background_shorthand, &add_background_image,
        &add_background_position, &add_background_size, &add_background_keywords };
    style::set_background_parsers(parsers);
}

}
