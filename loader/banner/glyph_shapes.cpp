#include "glyph_shapes.h"

namespace zorbly::banner {

Region Rectangle(double left, double top, double right, double bottom) {
  return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}

Region Polygon(std::vector<Point> corners) {
  return [corners = std::move(corners)](double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
      const Point& a = corners[i];
      const Point& b = corners[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
        inside = !inside;
      }
    }
    return inside;
  };
}

Region Ellipse(double centreX, double centreY, double radiusX, double radiusY) {
  return [=](double x, double y) {
    const double dx = (x - centreX) / radiusX;
    const double dy = (y - centreY) / radiusY;
    return dx * dx + dy * dy <= 1.0;
  };
}

Shape& Shape::Add(Region region) {
  added_.push_back(std::move(region));
  return *this;
}

Shape& Shape::Cut(Region region) {
  cut_.push_back(std::move(region));
  return *this;
}

Shape& Shape::AddWithin(Region region, Region limit) {
  return Add([region = std::move(region), limit = std::move(limit)](double x, double y) {
    return region(x, y) && limit(x, y);
  });
}

bool Shape::Contains(double x, double y) const {
  for (const Region& cut : cut_) {
    if (cut(x, y)) {
      return false;
    }
  }
  for (const Region& region : added_) {
    if (region(x, y)) {
      return true;
    }
  }
  return false;
}

namespace {

// A bowl: an elliptical ring whose stroke is a little thinner at top and
// bottom than at the sides, as bold grotesques draw them.
void Bowl(Shape& shape, double centreX, double centreY, double radiusX, double radiusY, const Metrics& m,
          Region keep = nullptr) {
  const double inX = radiusX - m.stem * 1.02;
  const double inY = radiusY - m.stem * 0.88;
  Region ring = [outer = Ellipse(centreX, centreY, radiusX, radiusY), inner = Ellipse(centreX, centreY, inX, inY)](
                    double x, double y) { return outer(x, y) && !inner(x, y); };
  if (keep) {
    shape.AddWithin(std::move(ring), std::move(keep));
  } else {
    shape.Add(std::move(ring));
  }
}

}  // namespace

double GlyphCapitalZ(Shape& shape, double left, const Metrics& m) {
  const double width = m.capHeight * 0.74;
  const double top = m.baseline - m.capHeight;
  const double bar = m.stem * 0.86;
  shape.Add(Rectangle(left + 0.5, top, left + width - 0.5, top + bar));
  shape.Add(Rectangle(left, m.baseline - bar, left + width, m.baseline));
  // The diagonal keeps the stem's weight measured across the stroke.
  const double slant = m.stem * 1.32;
  shape.Add(Polygon({{left + width - 0.5 - slant, top + bar - 0.2},
                     {left + width - 0.5, top + bar - 0.2},
                     {left + slant, m.baseline - bar + 0.2},
                     {left, m.baseline - bar + 0.2}}));
  return width;
}

double GlyphO(Shape& shape, double left, const Metrics& m) {
  const double radiusY = m.xHeight / 2 + 0.6;  // round shapes overshoot a little
  const double radiusX = radiusY * 1.02;
  Bowl(shape, left + radiusX, m.baseline - m.xHeight / 2, radiusX, radiusY, m);
  return radiusX * 2;
}

double GlyphR(Shape& shape, double left, const Metrics& m) {
  const double top = m.baseline - m.xHeight;
  shape.Add(Rectangle(left, top, left + m.stem, m.baseline));
  // Shoulder: the upper left quarter of a bowl joined to the stem, ending in
  // a terminal cut square to the stroke.
  const double radius = m.xHeight / 2 + 0.6;
  const double centreX = left + m.stem + radius * 0.55;
  const double centreY = top + radius - 0.6;
  Bowl(shape, centreX, centreY, radius, radius, m, [=](double x, double y) {
    return y <= centreY - radius * 0.05 && x >= left + m.stem * 0.5 && x <= centreX + radius * 0.55;
  });
  return centreX + radius * 0.55 - left;
}

double GlyphB(Shape& shape, double left, const Metrics& m) {
  shape.Add(Rectangle(left, m.baseline - m.capHeight, left + m.stem, m.baseline));
  const double radiusY = m.xHeight / 2 + 0.6;
  const double radiusX = radiusY * 1.0;
  const double centreX = left + m.stem + radiusX - m.stem * 1.05;
  Bowl(shape, centreX, m.baseline - m.xHeight / 2, radiusX, radiusY, m,
       [=](double x, double) { return x >= left + m.stem * 0.5; });
  return centreX + radiusX - left;
}

double GlyphL(Shape& shape, double left, const Metrics& m) {
  shape.Add(Rectangle(left, m.baseline - m.capHeight, left + m.stem, m.baseline));
  return m.stem;
}

double GlyphY(Shape& shape, double left, const Metrics& m) {
  const double top = m.baseline - m.xHeight;
  const double bottom = m.baseline + m.descender;
  const double width = m.xHeight * 1.02;
  const double arm = m.stem * 1.18;  // horizontal width of a slanted stroke
  // Long stroke: from the top right down through the baseline into the tail.
  const Point topRight = {left + width, top};
  const Point tail = {left + width * 0.18, bottom};
  shape.Add(Polygon({{topRight.x - arm, top}, topRight, {tail.x + arm, bottom}, tail}));
  // Short stroke: from the top left to where it meets the long one.
  const double meetY = m.baseline - 0.5;
  const double longAtMeet = topRight.x - (topRight.x - tail.x) * (meetY - top) / (bottom - top);
  shape.Add(Polygon({{left, top}, {left + arm, top}, {longAtMeet, meetY}, {longAtMeet - arm, meetY}}));
  return width;
}

}  // namespace zorbly::banner
