// Places dialog controls given in dialog units on a toolkit whose controls
// may need more room than the template gives them.
//
// Each axis is mapped from dialog units to pixels piecewise: the edges of all
// controls cut the axis into segments, each segment starts at its plain
// dialog-unit conversion, and a control that needs more pixels than its
// segments give widens them. Segments only grow, so every control keeps its
// place relative to the others: what lay left of, above or inside another
// control still does, and gaps between controls keep their plain size.
#pragma once

#include <functional>
#include <vector>

namespace orvelle {

struct CDuRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct CPxRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CPxRect&, const CPxRect&) = default;
};

// One axis: dialog-unit coordinates to pixels.
class CAxisMap {
public:
    // `coordinates` are the dialog-unit positions that will be mapped (any
    // order, repeats allowed); `toPixels` is the plain conversion.
    CAxisMap(std::vector<int> coordinates, const std::function<int(int)>& toPixels);

    // Makes the span from `from` to `to` at least `pixels` long.
    void Require(int from, int to, int pixels);
    // The pixel position of a coordinate given to the constructor.
    int operator()(int coordinate) const;

private:
    std::size_t IndexOf(int coordinate) const;

    std::vector<int> m_coordinates; // sorted, unique
    std::vector<int> m_pixels;      // mapped position of each coordinate
};

// What one control needs; group boxes also need room for their frame and
// title around the controls inside them.
struct CLayoutItem {
    CDuRect rect;
    int minWidth = 0;
    int minHeight = 0;
    bool isGroup = false;
};

struct CGroupMargins {
    int top = 0;    // from the box's top edge to the first control inside
    int bottom = 0; // from the last control inside to the bottom edge
    int side = 0;   // on the left and on the right
};

struct CLayout {
    std::vector<CPxRect> rects; // one per item, same order
    int clientWidth = 0;
    int clientHeight = 0;
};

// Lays out the items of a dialog of `width` x `height` dialog units.
CLayout LayOutDialog(int width, int height, const std::vector<CLayoutItem>& items,
                     const std::function<int(int)>& xToPixels,
                     const std::function<int(int)>& yToPixels, const CGroupMargins& margins);

} // namespace orvelle
