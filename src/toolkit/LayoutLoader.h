// Builds widgets from a named layout of the registered UI definition.
#pragma once

#include <string>

class QWidget;

namespace tallyro {

// Loads "layout:<name>" (Designer format) as a child of parent; null when the layout is
// missing or does not load. Knows the extra control classes "GifPlayer" and "TileView".
QWidget* LoadLayout(const std::string& name, QWidget* parent);

} // namespace tallyro
