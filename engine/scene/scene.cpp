/*
 * Holds the window's controls in a fixed array filled from the layout table, with one child list
 * per container ordered top first, and turns them into a frame, click targets and keyboard focus.
 * A panel has a picture, either owned or shared. A persistent panel also has an image that stays
 * the picture itself until writableImage gives it its own copy. Transfers into deferred panels are
 * kept as layers and drawn by drawDeferred before anything else reads or changes pixels. compose
 * and layoutLabels both go through walk and drawControl; layoutLabels passes no frame, so captions
 * are sized exactly as a drawn frame would size them. Setters raise dirty_ and walk clears it.
 */
#include "scene/scene.h"

#include <algorithm>
#include <stdexcept>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/bmp_file.h"
#include "scene/layout.h"

namespace nad {
namespace {

// Takes the low three bytes of the colour value, lowest first, as rgbPixel's three arguments; the
// top byte is dropped.
uint32_t toPixel(uint32_t colorValue) {
  return rgbPixel(uint8_t(colorValue), uint8_t(colorValue >> 8), uint8_t(colorValue >> 16));
}

// A half-open rectangle given by its corners: x1 and y1 lie just past the last column and row.
// clip intersects it with an x, y, w, h box, so (0,0,10,10).clip(5,5,10,10) is (5,5,10,10). A
// result with x0 >= x1 or y0 >= y1 counts as empty, not negative.
struct Rect {
  int x0, y0, x1, y1;
  Rect clip(int x, int y, int w, int h) const {
    return {std::max(x0, x), std::max(y0, y), std::min(x1, x + w), std::min(y1, y + h)};
  }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool contains(int x, int y) const { return x >= x0 && y >= y0 && x < x1 && y < y1; }
};

// Copies only the part of src that falls inside clip. The source offset is how far the clipped
// corner moved from (x, y): a clip starting at column 10 with x = 4 reads src from column 6.
void blitClipped(Surface &frame, const Rect &clip, int x, int y, const Surface &src) {
  Rect r = clip.clip(x, y, src.width(), src.height());
  if (r.empty()) return;
  frame.blit(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, src, r.x0 - x, r.y0 - y, RasterOp::SrcCopy);
}

void fillClipped(Surface &frame, const Rect &clip, int x, int y, int w, int h, uint32_t pixel) {
  Rect r = clip.clip(x, y, w, h);
  if (!r.empty()) frame.fillRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, pixel);
}

// Panels and text boxes are drawn after, and hit before, the other controls of the same container,
// whatever their place in the child list.
bool isWindow(const Control &c) { return c.kind == Kind::Panel || c.kind == Kind::TextBox; }

// The per-pixel form of the three raster ops that colorAt has to replay: copy, AND with the pixel
// below, OR with it. A value outside the switch is treated as a copy.
uint32_t applyOp(RasterOp op, uint32_t under, uint32_t source) {
  switch (op) {
  case RasterOp::SrcCopy: return source;
  case RasterOp::SrcAnd: return under & source;
  case RasterOp::SrcPaint: return under | source;
  }
  return source;
}

} // namespace

// Drops parentheses wherever they stand in the name; a name without any keeps all its characters.
std::string pictureFileName(std::string_view controlName) {
  std::string s;
  for (char ch : controlName)
    if (ch != '(' && ch != ')') s += ch;
  return s + ".bmp";
}

// A row with items stands for an array of controls with consecutive ids from r.id, each placed at
// its own item and named name(i). A row without items gives a single control at r.at. Each control
// joins its container's child list, with Form1's list in the extra last slot, and labels and text
// boxes are also gathered for layoutLabels.
Scene::Scene() {
  const auto rows = layoutTable();
  for (const LayoutRow &r : rows)
    for (int i = 0; i < r.count(); ++i) {
      const Id id = Id(r.id + i);
      const Place at = r.items.empty() ? r.at : r.items[size_t(i)];
      Control &c = controls_[size_t(id)];
      c.name = r.items.empty() ? std::string(r.name) : std::string(r.name) + "(" + std::to_string(i) + ")";
      c.kind = r.kind;
      c.parent = r.parent;
      c.left = float(at.x);
      c.top = float(at.y);
      c.width = r.size.w;
      c.height = r.size.h;
      c.border = r.border;
      c.visible = r.visible;
      c.autosize = r.autosize;
      c.opaque = r.opaque;
      c.persistent = r.persistent;
      c.scale = r.scale;
      c.font = r.font;
      c.color = r.color;
      c.caption = r.caption;
      // The table lists each container's children top first.
      children_[containerIndex(r.parent)].push_back(id);
      if (c.kind == Kind::Label || c.kind == Kind::TextBox) texts_.push_back(id);
    }
  // Each tab-order entry is a first id. If a layout row starts at that id, its whole array joins
  // the order in id order; otherwise only that id joins.
  for (Id first : tabOrderTable()) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const LayoutRow &r) { return r.id == first; });
    for (int i = 0; i < (row == rows.end() ? 1 : row->count()); ++i) tabOrder_.push_back(Id(first + i));
  }
}

void Scene::setVisible(Id id, bool v) {
  Control &c = (*this)[id];
  if (c.visible == v) return;
  c.visible = v;
  // Hiding the focused control, or a container of it, sends the focus back to pic. Hiding while
  // pic has the focus never moves it.
  if (!v && focus_ != pic && (focus_ == id || !shown(focus_))) setFocus(pic);
  dirty_ = true;
}

void Scene::setCaption(Id id, std::string_view text) {
  Control &c = (*this)[id];
  if (c.caption == text) return;
  c.caption.assign(text);
  // Drops the cached rendering, so layoutLabel renders the caption again and resizes an auto-size
  // control.
  c.renderedValid = false;
  dirty_ = true;
}

void Scene::setColor(Id id, uint32_t color) {
  Control &c = (*this)[id];
  if (c.color == color) return;
  c.color = color;
  dirty_ = true;
}

void Scene::move(Id id, float left, float top) {
  Control &c = (*this)[id];
  if (c.left == left && c.top == top) return;
  c.left = left;
  c.top = top;
  dirty_ = true;
}

void Scene::releasePicture(Id id) {
  drawDeferred(); // what was noted may come from this picture
  Control &c = (*this)[id];
  // With the owned picture, the shared picture and the image all cleared, imageOf returns an empty
  // surface, and drawPanel paints the panel as night sky.
  c.picture = Surface();
  c.sharedPicture = nullptr;
  c.image = Surface();
  c.imageIsPicture = false;
  dirty_ = true;
}

const Surface &Scene::pictureOf(const Control &c) { return c.sharedPicture ? *c.sharedPicture : c.picture; }

// A non-persistent panel has no separate image: its picture is both drawn into and shown. A
// persistent panel shows its picture until writableImage gives it its own copy.
const Surface &Scene::imageOf(const Control &c) { return c.persistent && !c.imageIsPicture ? c.image : pictureOf(c); }

// For a non-persistent panel, a shared picture is first copied into the panel's own, so the shared
// surface is never written. For a persistent panel still showing its picture, the picture is
// copied into image and the damage record is reset, because image now equals the picture exactly.
Surface &Scene::writableImage(Control &c) {
  if (!c.persistent) {
    if (c.sharedPicture) {
      c.picture = *c.sharedPicture;
      c.sharedPicture = nullptr;
    }
    return c.picture;
  }
  if (c.imageIsPicture) {
    c.image.copyFrom(pictureOf(c));
    c.imageIsPicture = false;
    c.damage.clear();
    c.damageUnknown = false;
  }
  return c.image;
}

const Surface &Scene::pixels(Id id) {
  Control &c = (*this)[id];
  if (!c.layers.empty()) drawDeferred(c);
  return imageOf(c);
}

// Starts from the image as last drawn and replays every noted layer at this one pixel, in order.
// For example, one SrcAnd layer at (10,10), 5x5, read from (0,0) turns pixel (12,11) into image &
// source(2,1). The result is repacked, top channel first, through colorValue. Outside the image,
// no layer is looked at.
uint32_t Scene::colorAt(Id id, int x, int y) const {
  const Control &c = (*this)[id];
  const Surface &img = imageOf(c);
  if (!img.contains(x, y)) return 0xFFFFFFFFu;
  uint32_t p = img.at(x, y);
  for (const Control::Layer &l : c.layers) {
    // Where Surface::blit writes: inside the rectangle, with a source pixel to take.
    const int sx = l.sx + (x - l.x), sy = l.sy + (y - l.y);
    if (x >= l.x && y >= l.y && x < l.x + l.w && y < l.y + l.h && l.source->contains(sx, sy))
      p = applyOp(l.op, p, l.source->at(sx, sy));
  }
  return colorValue(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
}

Surface &Scene::image(Id id) {
  drawDeferred(); // the caller may change a picture that a noted transfer copies from
  Control &c = (*this)[id];
  Surface &img = writableImage(c);
  // Raw writes can touch any pixel, so the next restoreImage copies the whole picture, and
  // noteDamage stops collecting rectangles until then.
  c.damageUnknown = true;
  return img;
}

// Only a transfer into a deferred target from a non-deferred source is noted. The layer keeps a
// pointer to the source surface, which stays valid because image, releasePicture and placePictures
// draw the noted layers before changing any surface.
void Scene::transfer(Id target, int x, int y, int w, int h, Id source, int sx, int sy, RasterOp op) {
  Control &t = (*this)[target];
  const Control &s = (*this)[source];
  if (t.deferred && !s.deferred) {
    t.layers.push_back({&imageOf(s), x, y, w, h, sx, sy, op});
    return;
  }
  // Drawn at once: the target may be the source of a noted transfer, the source may hold
  // noted ones of its own.
  drawDeferred();
  Surface &dst = writableImage(t);
  dst.blit(x, y, w, h, imageOf(s), sx, sy, op);
  // Only persistent images get restored, so only they record what a transfer changed.
  if (t.persistent) noteDamage(t, x, y, w, h);
}

// Only persistent panels can defer, since restoreImage is what drops their noted layers. A second
// call does not add the panel to deferred_ again.
void Scene::deferDrawing(Id id) {
  Control &c = (*this)[id];
  if (!c.persistent || c.deferred) return;
  c.deferred = true;
  c.layers.reserve(64); // a frame of the game notes about 40
  deferred_.push_back(id);
}

// Skips panels with no layers, so their images are not copied off the picture for nothing.
void Scene::drawDeferred() {
  for (Id id : deferred_) {
    Control &c = (*this)[id];
    if (!c.layers.empty()) drawDeferred(c);
  }
}

// Replays the layers into the panel's own image in the order they were noted, records each
// rectangle as damage, then forgets them.
void Scene::drawDeferred(Control &c) {
  Surface &img = writableImage(c);
  for (const Control::Layer &l : c.layers) {
    img.blit(l.x, l.y, l.w, l.h, *l.source, l.sx, l.sy, l.op);
    noteDamage(c, l.x, l.y, l.w, l.h);
  }
  c.layers.clear();
}

// Once damage is unknown the whole picture will be copied anyway, so no rectangles are kept.
// Rectangles are clipped to the image: x = -3, w = 10 on a 5-wide image records x 0, width 5, and
// a rectangle wholly outside is dropped.
void Scene::noteDamage(Control &c, int x, int y, int w, int h) {
  if (c.damageUnknown) return;
  // Clip to the image: a restore touches only what the transfer could have changed.
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, c.image.width()), y1 = std::min(y + h, c.image.height());
  if (x0 < x1 && y0 < y1) c.damage.push_back({x0, y0, x1 - x0, y1 - y0});
}

// On a deferred panel the noted layers never reached the image, so clearing them undoes them.
void Scene::restoreImage(Id id) {
  Control &c = (*this)[id];
  if (!c.persistent) return;
  if (c.deferred)
    c.layers.clear();
  else
    drawDeferred();             // this image may be the source of a noted transfer
  if (c.imageIsPicture) return; // nothing was drawn into it yet
  const Surface &picture = pictureOf(c);
  // The whole picture is copied when raw access left the damage unknown or the sizes differ.
  // Otherwise only the recorded rectangles are copied back.
  if (c.damageUnknown || c.image.width() != picture.width() || c.image.height() != picture.height()) {
    c.image.copyFrom(picture);
  } else {
    for (const Control::Rect &r : c.damage) c.image.blit(r.x, r.y, r.w, r.h, picture, r.x, r.y, RasterOp::SrcCopy);
  }
  c.damage.clear();
  c.damageUnknown = false;
}

void Scene::loadPictures(const std::filesystem::path &folder) {
  // Each panel's file is read from the folder joined with its file name; an exception from readBmp
  // passes out to the caller.
  loadPictures([&folder](const std::string &fileName) { return readBmp((folder / fileName).string()); });
}

void Scene::loadPictures(const std::function<Surface(const std::string &fileName)> &read) {
  placePictures([&read](Control &c) {
    // Every panel takes an owned copy of what read returns and gives up any shared picture.
    c.picture = read(pictureFileName(c.name));
    c.sharedPicture = nullptr;
  });
}

void Scene::sharePictures(const std::function<const Surface &(const std::string &fileName)> &find) {
  placePictures([&find](Control &c) {
    c.picture = Surface();
    // The reference that find returns is kept as a pointer; the panel's own picture is emptied so
    // that pictureOf uses the shared one.
    c.sharedPicture = &find(pictureFileName(c.name));
  });
}

// Draws the noted layers first, because they may point at images this replaces. Each panel except
// Picture1 is resized to its picture plus the border on both sides: a 100x60 picture with border 2
// gives 104x64. A persistent panel's image goes back to being the new picture.
void Scene::placePictures(const std::function<void(Control &)> &place) {
  drawDeferred();
  for (int i = 0; i < ControlCount; ++i) {
    Control &c = controls_[size_t(i)];
    if (c.kind != Kind::Panel) continue;
    place(c);
    const Surface &picture = pictureOf(c);
    if (Id(i) != Picture1) { // Picture1 is smaller than its picture and shows only its top-left part
      c.width = picture.width() + 2 * c.border;
      c.height = picture.height() + 2 * c.border;
    }
    if (c.persistent) {
      // The image is the picture until something is drawn into it.
      c.image = Surface();
      c.imageIsPicture = true;
    }
  }
  dirty_ = true;
}

// Feeds, for each panel in id order, its width and height and then each row's colours into one
// XXH3-64 state. The hash therefore depends on panel order, sizes and colours. Only the first
// width pixels of a row are read, and an empty picture adds just its zero size.
uint64_t Scene::picturesHash() const {
  XXH3_state_t *state = XXH3_createState();
  XXH3_64bits_reset(state);
  std::vector<uint32_t> row;
  for (const Control &c : controls_) {
    if (c.kind != Kind::Panel) continue;
    const Surface &picture = pictureOf(c);
    const int size[2] = {picture.width(), picture.height()};
    XXH3_64bits_update(state, size, sizeof size);
    row.resize(size_t(size[0]));
    for (int y = 0; y < size[1]; ++y) {
      // Only the colour: the byte above it is whatever the decoder left.
      const uint32_t *px = picture.row(y);
      for (int x = 0; x < size[0]; ++x) row[size_t(x)] = px[x] & 0xFFFFFFu;
      XXH3_64bits_update(state, row.data(), row.size() * sizeof(uint32_t));
    }
  }
  const uint64_t hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return hash;
}

void Scene::setFocus(Id id) {
  if (focus_ == id) return;
  focus_ = id;
  // Focusing Text1 puts the caret after the caption's last byte. Focusing the control that already
  // has the focus leaves the caret where it is.
  if (id == Text1) caret_ = (*this)[Text1].caption.size();
  dirty_ = true;
}

// Steps through tabOrder_ in a cycle from the focused entry, at most n steps, so the focused
// control itself is tried last. With n = 4 and the focus at index 3, forward tries 0, 1, 2 and
// then 3. If none is shown, the focus stays.
void Scene::focusNext(bool backwards) {
  const size_t n = tabOrder_.size();
  if (n == 0) return;
  auto at = std::find(tabOrder_.begin(), tabOrder_.end(), focus_);
  // From a control outside the order the search starts at its beginning (or end).
  size_t from = at == tabOrder_.end() ? (backwards ? 0 : n - 1) : size_t(at - tabOrder_.begin());
  for (size_t step = 1; step <= n; ++step) {
    Id id = tabOrder_[backwards ? (from + n - step) % n : (from + step) % n];
    if (shown(id)) {
      setFocus(id);
      return;
    }
  }
}

bool Scene::shown(Id id) const {
  // Walks up the parent chain and stops at Form1, which is never checked.
  for (Id i = id; i != Form1; i = (*this)[i].parent)
    if (!(*this)[i].visible) return false;
  return true;
}

// Adds each ancestor's rounded position, plus the border of every container other than Form1. For
// example, a child at (5,5) inside a bordered panel at (10,20) with border 2 starts at (17,27).
void Scene::clientOrigin(Id id, int &x, int &y) const {
  x = y = 0;
  for (Id i = id; i != Form1; i = (*this)[i].parent) {
    const Control &c = (*this)[i];
    x += roundPixel(c.left);
    y += roundPixel(c.top);
    if (c.parent != Form1) {
      x += (*this)[c.parent].border;
      y += (*this)[c.parent].border;
    }
  }
}

ClientRect Scene::clientRect(Id id) const {
  ClientRect r{0, 0, (*this)[id].width, (*this)[id].height};
  clientOrigin(id, r.x, r.y);
  return r;
}

// Intersects the outer rectangle with the client area, then with each container's inner area,
// border removed, up to Form1. An empty result keeps its corner with zero size.
ClientRect Scene::reachableRect(Id id) const {
  Rect r{0, 0, kClientWidth, kClientHeight};
  ClientRect outer = clientRect(id);
  r = r.clip(outer.x, outer.y, outer.w, outer.h);
  for (Id p = (*this)[id].parent; p != Form1; p = (*this)[p].parent) {
    ClientRect in = clientRect(p);
    const int b = (*this)[p].border;
    r = r.clip(in.x + b, in.y + b, in.w - 2 * b, in.h - 2 * b);
  }
  if (r.empty()) return {r.x0, r.y0, 0, 0};
  return {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
}

// Renders only when the cache is stale. An auto-size control then takes the rendered text's size,
// replacing any width and height it had.
void Scene::layoutLabel(Control &c, TextRenderer &text) {
  if (c.renderedValid) return;
  text.render(c.font, c.caption, c.rendered);
  c.renderedValid = true;
  if (c.autosize) {
    c.width = c.rendered.w;
    c.height = c.rendered.h;
  }
}

// Clips to the given rectangle and the control's box (the text's own size when auto-size), then to
// the rendered text. Coverage 0 keeps the pixel and 255 writes the colour. Values in between blend
// each channel with rounding: f = 255, b = 0, a = 128 gives (32640 + 127) / 255 = 128.
void Scene::drawText(Surface &frame, const Control &c, int x, int y, int cx0, int cy0, int cx1, int cy1) const {
  const TextImage &t = c.rendered;
  Rect r = Rect{cx0, cy0, cx1, cy1}.clip(x, y, c.autosize ? t.w : c.width, c.autosize ? t.h : c.height);
  r = r.clip(x, y, t.w, t.h);
  uint32_t fg = toPixel(c.color);
  for (int yy = r.y0; yy < r.y1; ++yy) {
    // The -x offset lets cov[xx] index text column xx - x of text row yy - y.
    const uint8_t *cov = t.coverage.data() + size_t(yy - y) * size_t(t.w) - x;
    uint32_t *d = frame.row(yy);
    for (int xx = r.x0; xx < r.x1; ++xx) {
      unsigned a = cov[xx];
      if (a == 0) continue;
      if (a == 255) {
        d[xx] = fg;
        continue;
      }
      uint32_t bg = d[xx], out = 0;
      // sh takes 0, 8 and 16, one step per colour channel; the top byte of out stays zero.
      for (int sh = 0; sh <= 16; sh += 8) {
        unsigned f = (fg >> sh) & 255, b = (bg >> sh) & 255;
        out |= ((f * a + b * (255 - a) + 127) / 255) << sh;
      }
      d[xx] = out;
    }
  }
}

namespace {

// A panel's border ring and its image `img` (or the night sky) within `inner`.
void drawPanel(Surface &frame, const Control &c, const Surface &img, int x, int y, Rect clip, Rect inner) {
  const int ix = x + c.border, iy = y + c.border;
  if (c.border > 0) {
    // Only the ring: the inner area is painted in full below, and the play field's border
    // filled whole would cost another pass over the entire window.
    uint32_t edge = c.border == 1 ? 0 : rgbPixel(128, 128, 128);
    int b = c.border;
    // Top and bottom strips span the full width, and the side strips fill only between them, so no
    // corner is painted twice.
    fillClipped(frame, clip, x, y, c.width, b, edge);
    fillClipped(frame, clip, x, y + c.height - b, c.width, b, edge);
    fillClipped(frame, clip, x, y + b, b, c.height - 2 * b, edge);
    fillClipped(frame, clip, x + c.width - b, y + b, b, c.height - 2 * b, edge);
  }
  // Without a picture, the whole inner area shows the night sky.
  if (img.empty())
    fillClipped(frame, inner, ix, iy, c.innerWidth(), c.innerHeight(), kNightSky);
  else {
    // Below and right of a smaller picture the panel shows its own background.
    if (img.width() < c.innerWidth() || img.height() < c.innerHeight())
      fillClipped(frame, inner, ix, iy, c.innerWidth(), c.innerHeight(), kNightSky);
    blitClipped(frame, inner, ix, iy, img);
  }
}

} // namespace

// (ox, oy) is the container's inner origin and (cx0, cy0)-(cx1, cy1) the clip. Labels are laid out
// even when clipped away. Text boxes and panels are laid out only when part of them lies inside
// the clip, and a clipped-away panel's children are neither drawn nor sized.
void Scene::drawControl(Id id, Surface *frame, int ox, int oy, int cx0, int cy0, int cx1, int cy1, TextRenderer &text) {
  Control &c = (*this)[id];
  if (!c.visible) return;
  int x = ox + roundPixel(c.left), y = oy + roundPixel(c.top);
  Rect clip{cx0, cy0, cx1, cy1};
  switch (c.kind) {
  case Kind::ClickArea: return;
  case Kind::Label:
    layoutLabel(c, text);
    if (!frame) return;
    if (c.opaque) fillClipped(*frame, clip, x, y, c.width, c.height, rgbPixel(212, 208, 200));
    drawText(*frame, c, x, y, cx0, cy0, cx1, cy1);
    return;
  case Kind::TextBox: {
    Rect box = clip.clip(x, y, c.width, c.height);
    if (box.empty()) return;
    if (!frame) {
      layoutLabel(c, text);
      // The caret's place is measured as when drawn, so that a tape holds the same text sizes
      // whether or not the window is shown.
      text.measure(c.font, std::string_view(c.caption).substr(0, caret_));
      return;
    }
    // Paints a grey frame, then a white field, then a dark top and left inner line, each over the
    // one before.
    fillClipped(*frame, clip, x, y, c.width, c.height, rgbPixel(128, 128, 128));
    fillClipped(*frame, clip, x + 1, y + 1, c.width - 1, c.height - 1, rgbPixel(255, 255, 255));
    fillClipped(*frame, clip, x + 1, y + 1, c.width - 2, 1, rgbPixel(64, 64, 64));
    fillClipped(*frame, clip, x + 1, y + 1, 1, c.height - 2, rgbPixel(64, 64, 64));
    Rect inner = box.clip(x + 2, y + 2, c.width - 4, c.height - 4);
    Control shownText = c; // black text on the white field
    shownText.color = kBlack;
    shownText.autosize = true;
    // The real control is laid out, so its cache and size stay current. The copy only borrows the
    // rendering, and its autosize flag makes drawText clip to the text rather than to the box.
    layoutLabel(c, text);
    shownText.rendered = c.rendered;
    // Centres the text vertically: a 21-high box with 13-high text starts it 4 rows down.
    int ty = y + (c.height - c.rendered.h) / 2;
    // shift is how far the caret would pass the field's right edge, less 4 pixels of padding. For
    // a box at x = 0, width 100, with a measured width of 120: caretX = 124, shift = 28, the text
    // starts at -24 and the caret shows at 96.
    int caretX = x + 4 + text.measure(c.font, std::string_view(c.caption).substr(0, caret_));
    int shift = std::max(0, caretX - (x + c.width - 4)); // keep the caret in view
    drawText(*frame, shownText, x + 4 - shift, ty, inner.x0, inner.y0, inner.x1, inner.y1);
    // The caret is a one-pixel column of pixel value 0, inset 3 rows at top and bottom and clipped
    // to the field.
    if (focus_ == id)
      fillClipped(*frame, {inner.x0, inner.y0, inner.x1, inner.y1}, caretX - shift, y + 3, 1, c.height - 6, 0);
    return;
  }
  case Kind::Panel: break;
  }
  // A panel's outer rectangle decides both its drawing and the visit to its children, which are
  // clipped to its inner area and drawn bottom first, windowless ones before windows.
  Rect outer = clip.clip(x, y, c.width, c.height);
  if (outer.empty()) return;
  int ix = x + c.border, iy = y + c.border;
  Rect inner = outer.clip(ix, iy, c.innerWidth(), c.innerHeight());
  if (frame) drawPanel(*frame, c, imageOf(c), x, y, clip, inner);
  const auto &kids = children_[size_t(id)];
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (!isWindow((*this)[*it])) drawControl(*it, frame, ix, iy, inner.x0, inner.y0, inner.x1, inner.y1, text);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (isWindow((*this)[*it])) drawControl(*it, frame, ix, iy, inner.x0, inner.y0, inner.x1, inner.y1, text);
}

void Scene::compose(Surface &frame, TextRenderer &text) {
  drawDeferred(); // panels are shown from their images
  // A frame of any other size is replaced rather than resized, so its old contents are lost.
  if (frame.width() != kClientWidth || frame.height() != kClientHeight) frame = Surface(kClientWidth, kClientHeight);
  const auto &kids = children_[ControlCount];
  // The window's own background shows only where no panel lies; a panel paints all of its
  // outer rectangle, and during play the field covers the whole window.
  bool covered = false;
  for (Id k : kids) {
    const Control &c = (*this)[k];
    // Uses the same rounded positions as drawing: a visible panel at (0,0) sized 642x482 or larger
    // counts as covering.
    int x = roundPixel(c.left), y = roundPixel(c.top);
    if (c.kind == Kind::Panel && c.visible && x <= 0 && y <= 0 && x + c.width >= kClientWidth &&
        y + c.height >= kClientHeight)
      covered = true;
  }
  if (!covered) frame.fill(rgbPixel(212, 208, 200));
  walk(&frame, text);
}

// Draws the top-level controls bottom first, windowless ones before panels and text boxes. The
// walk clears dirty_ whether or not there is a frame.
void Scene::walk(Surface *frame, TextRenderer &text) {
  const auto &kids = children_[ControlCount];
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (!isWindow((*this)[*it])) drawControl(*it, frame, 0, 0, 0, 0, kClientWidth, kClientHeight, text);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (isWindow((*this)[*it])) drawControl(*it, frame, 0, 0, 0, 0, kClientWidth, kClientHeight, text);
  dirty_ = false;
}

void Scene::layoutLabels(TextRenderer &text) {
  // Without a frame the walk does nothing but size the shown captions not yet sized; when there
  // are none (nearly every frame of a game) it can be left out.
  if (std::all_of(texts_.begin(), texts_.end(), [this](Id id) { return (*this)[id].renderedValid || !shown(id); })) {
    dirty_ = false;
    return;
  }
  walk(nullptr, text);
}

// Works in client coordinates, with clientOrigin giving the container's inner origin; Form1 has no
// bounds test here, since hitTest does it. Windows are tested first in child-list order, top
// first, and a panel that is hit is searched in turn. Then windowless controls are tested.
// Invisible children never match.
Id Scene::hitIn(Id container, int x, int y) const {
  const auto &kids = children_[containerIndex(container)];
  int ox = 0, oy = 0;
  if (container != Form1) {
    const Control &box = (*this)[container];
    clientOrigin(container, ox, oy);
    ox += box.border;
    oy += box.border;
    // The border and whatever of a child sticks out beyond the inner area belong to the container.
    if (x < ox || y < oy || x >= ox + box.innerWidth() || y >= oy + box.innerHeight()) return container;
  }
  auto inside = [&](const Control &c) {
    int cx = ox + roundPixel(c.left), cy = oy + roundPixel(c.top);
    return c.visible && x >= cx && y >= cy && x < cx + c.width && y < cy + c.height;
  };
  for (Id k : kids)
    if (isWindow((*this)[k]) && inside((*this)[k])) return (*this)[k].kind == Kind::Panel ? hitIn(k, x, y) : k;
  for (Id k : kids)
    if (!isWindow((*this)[k]) && inside((*this)[k])) return k;
  return container;
}

Id Scene::hitTest(int x, int y) const {
  // Outside the client area, nothing but Form1 is hit.
  if (x < 0 || y < 0 || x >= kClientWidth || y >= kClientHeight) return Form1;
  return hitIn(Form1, x, y);
}

void Scene::mouseDown(int x, int y) { pressed_ = hitTest(x, y); }

Id Scene::mouseUp(int x, int y) {
  // Pressed on one control and released over another: neither is clicked.
  Id clicked = hitTest(x, y) == pressed_ ? pressed_ : Form1;
  // The press is used up: a release without a new press yields Form1.
  pressed_ = Form1;
  return clicked;
}

} // namespace nad
