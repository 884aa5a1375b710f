#pragma once

namespace brindle::background {

// Hands the background value parsers to the declaration parser
// (`style::set_background_parsers`), so that "background" and its longhands parse by
// property id. Any thread may call it, any number of times.
void install_background_parsers();

}
