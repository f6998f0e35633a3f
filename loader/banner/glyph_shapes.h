// Vector shapes for the banner lettering: unions of filled primitives minus
// cut-outs, tested point by point so the renderer can supersample them.
#ifndef ZORBLY_LOADER_BANNER_GLYPH_SHAPES_H
#define ZORBLY_LOADER_BANNER_GLYPH_SHAPES_H

#include <functional>
#include <utility>
#include <vector>

namespace zorbly::banner {

struct Point {
  double x;
  double y;
};

using Region = std::function<bool(double x, double y)>;

Region Rectangle(double left, double top, double right, double bottom);
Region Polygon(std::vector<Point> corners);  // even-odd rule
Region Ellipse(double centreX, double centreY, double radiusX, double radiusY);

class Shape {
 public:
  Shape& Add(Region region);
  Shape& Cut(Region region);
  // Adds `region` only where `limit` holds too.
  Shape& AddWithin(Region region, Region limit);
  bool Contains(double x, double y) const;

 private:
  std::vector<Region> added_;
  std::vector<Region> cut_;
};

// Letterforms of the product name, bold geometric sans. Each places the glyph
// with its left edge at `left` on the given metrics and returns its advance.
struct Metrics {
  double baseline;
  double xHeight;    // height of the lower-case bowls
  double capHeight;  // height of capitals and ascenders
  double descender;  // depth below the baseline
  double stem;       // vertical stroke width
};

double GlyphCapitalZ(Shape& shape, double left, const Metrics& m);
double GlyphO(Shape& shape, double left, const Metrics& m);
double GlyphR(Shape& shape, double left, const Metrics& m);
double GlyphB(Shape& shape, double left, const Metrics& m);
double GlyphL(Shape& shape, double left, const Metrics& m);
double GlyphY(Shape& shape, double left, const Metrics& m);

}  // namespace zorbly::banner

#endif
