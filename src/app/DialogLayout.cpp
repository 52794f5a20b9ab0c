/*
 * Converts dialog-unit rectangles to pixels with one map per axis. LayOutDialog first collects the
 * edges of all items and of the dialog, then lets each item and group box widen the spans it
 * needs, and reads the final positions only afterwards. Because widening never shrinks a segment,
 * a later demand cannot undo an earlier one, and a single pass over the items is enough.
 */
#include "DialogLayout.h"

#include <algorithm>
#include <cstdint>

namespace orvelle {

CAxisMap::CAxisMap(std::vector<int> coordinates, const std::function<int(int)>& toPixels)
    : m_coordinates(std::move(coordinates)) {
    // Sorting allows binary search, and dropping repeats gives each shared edge a single pixel
    // position. From here on m_pixels runs parallel to m_coordinates, index by index.
    std::sort(m_coordinates.begin(), m_coordinates.end());
    m_coordinates.erase(std::unique(m_coordinates.begin(), m_coordinates.end()),
                        m_coordinates.end());
    m_pixels.reserve(m_coordinates.size());
    for (const int coordinate : m_coordinates)
        m_pixels.push_back(toPixels(coordinate));
}

// Gives the first known coordinate that is not below the argument, or the size of the list when
// there is none, so callers must check the result before using it.
std::size_t CAxisMap::IndexOf(int coordinate) const {
    const auto it = std::lower_bound(m_coordinates.begin(), m_coordinates.end(), coordinate);
    return static_cast<std::size_t>(it - m_coordinates.begin());
}

int CAxisMap::operator()(int coordinate) const {
    const std::size_t index = IndexOf(coordinate);
    if (index < m_coordinates.size() && m_coordinates[index] == coordinate)
        return m_pixels[index];
    // Not a known coordinate: place it on the line through its neighbours.
    if (m_coordinates.empty())
        return 0;
    // Outside the known range the nearest end's position is used, without extrapolation.
    if (index == 0 || index == m_coordinates.size())
        return m_pixels[index == 0 ? 0 : index - 1];
    const int c0 = m_coordinates[index - 1];
    const int c1 = m_coordinates[index];
    const int p0 = m_pixels[index - 1];
    const int p1 = m_pixels[index];
    // With 10 at pixel 20 and 20 at pixel 40, coordinate 15 gives 20 + 20 * 5 / 10 = 30. The
    // product is formed in 64 bits so that it cannot overflow an int.
    return p0 +
           static_cast<int>(static_cast<std::int64_t>(p1 - p0) * (coordinate - c0) / (c1 - c0));
}

void CAxisMap::Require(int from, int to, int pixels) {
    if (to <= from)
        return;
    const std::size_t first = IndexOf(from);
    const std::size_t last = IndexOf(to);
    if (last >= m_coordinates.size() || first >= last)
        return;
    // Measured on the current pixels, so room won by earlier calls counts and only the missing
    // part is added.
    const int deficit = pixels - (m_pixels[last] - m_pixels[first]);
    if (deficit <= 0)
        return;
    // Share the deficit among the segments of the span in proportion to their
    // length, so that what lies inside the span keeps its proportions.
    const int span = m_pixels[last] - m_pixels[first];
    // The shares are worked out in full before any position moves, since they depend on the old
    // segment lengths. Positions 0, 10, 30 that must span 40 lack 10: the shares are 3 and 6, the
    // last takes the leftover 1, and the result is 0, 13, 40. A span of zero pixels puts the whole
    // deficit into its last segment.
    std::vector<int> extra(last - first, 0);
    int given = 0;
    for (std::size_t i = first; i < last; ++i) {
        const int length = m_pixels[i + 1] - m_pixels[i];
        const int share =
            span > 0 ? static_cast<int>(static_cast<std::int64_t>(deficit) * length / span) : 0;
        extra[i - first] = share;
        given += share;
    }
    extra.back() += deficit - given; // what rounding left over
    int shift = 0;
    for (std::size_t i = first; i < last; ++i) {
        shift += extra[i - first];
        m_pixels[i + 1] += shift;
    }
    // Everything beyond the span moves by the whole deficit.
    for (std::size_t i = last + 1; i < m_pixels.size(); ++i)
        m_pixels[i] += deficit;
}

CLayout LayOutDialog(int width, int height, const std::vector<CLayoutItem>& items,
                     const std::function<int(int)>& xToPixels,
                     const std::function<int(int)>& yToPixels, const CGroupMargins& margins) {
    // The dialog's own edges are mapped too, so the client area grows along with the controls.
    std::vector<int> xs{0, width};
    std::vector<int> ys{0, height};
    for (const CLayoutItem& item : items) {
        xs.push_back(item.rect.x);
        xs.push_back(item.rect.x + item.rect.width);
        ys.push_back(item.rect.y);
        ys.push_back(item.rect.y + item.rect.height);
    }
    CAxisMap mapX(xs, xToPixels);
    CAxisMap mapY(ys, yToPixels);

    const auto inside = [](const CDuRect& inner, const CDuRect& outer) {
        return inner.x >= outer.x && inner.y >= outer.y &&
               inner.x + inner.width <= outer.x + outer.width &&
               inner.y + inner.height <= outer.y + outer.height;
    };

    for (const CLayoutItem& item : items) {
        const CDuRect& r = item.rect;
        mapX.Require(r.x, r.x + r.width, item.minWidth);
        mapY.Require(r.y, r.y + r.height, item.minHeight);
        if (!item.isGroup)
            continue;
        // The frame and title of a group box must not run into its controls.
        int left = r.x + r.width, top = r.y + r.height, right = r.x, bottom = r.y;
        bool any = false;
        for (const CLayoutItem& other : items) {
            if (other.isGroup || !inside(other.rect, r))
                continue;
            any = true;
            left = std::min(left, other.rect.x);
            top = std::min(top, other.rect.y);
            right = std::max(right, other.rect.x + other.rect.width);
            bottom = std::max(bottom, other.rect.y + other.rect.height);
        }
        if (!any)
            continue;
        // Only the strips between the frame and the outermost controls are widened. A box at y 22
        // with height 55 whose controls reach from 44 to 58 gets its margins in 22..44 and 58..77.
        // A control flush with the frame leaves no strip, and Require then does nothing.
        mapY.Require(r.y, top, margins.top);
        mapY.Require(bottom, r.y + r.height, margins.bottom);
        mapX.Require(r.x, left, margins.side);
        mapX.Require(right, r.x + r.width, margins.side);
    }

    CLayout layout;
    layout.rects.reserve(items.size());
    for (const CLayoutItem& item : items) {
        const CDuRect& r = item.rect;
        const int x = mapX(r.x);
        const int y = mapY(r.y);
        // Sizes are differences of mapped edges, so controls that share an edge in dialog units
        // still meet exactly in pixels.
        layout.rects.push_back({x, y, mapX(r.x + r.width) - x, mapY(r.y + r.height) - y});
    }
    layout.clientWidth = mapX(width);
    layout.clientHeight = mapY(height);
    return layout;
}

} // namespace orvelle
