/*
 * Takes a bundle's text up to its first line feed, or all of it when there is none, as a view into
 * the caller's text.
 */
#include "tools/standin/bundle_texts.h"

namespace standin::bundles {

std::string_view stamp_of(std::string_view bundle) { return bundle.substr(0, bundle.find('\n')); }

}
