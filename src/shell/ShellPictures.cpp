#include "shell/ShellPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <numbers>

namespace trelvik {
namespace {

// Tool-button pictures are drawn on a 16 by 16 grid, the size the 23 by 22 buttons hold.
constexpr int GLYPHSIZE = 16;

QPixmap DrawGlyph(const std::function<void(QPainter&)>& Draw) {
  QPixmap Pixmap(GLYPHSIZE, GLYPHSIZE);
  Pixmap.fill(Qt::transparent);
  QPainter Painter(&Pixmap);
  Painter.setRenderHint(QPainter::Antialiasing, false);
  Draw(Painter);
  return Pixmap;
}

// The disabled state: the same shape in light grey, embossed by a white shadow, as flat
// buttons of this kind have always looked when they take no input.
QPixmap DisabledGlyph(const QPixmap& Normal) {
  QImage Source = Normal.toImage().convertToFormat(QImage::Format_ARGB32);
  QImage Result(Source.size(), QImage::Format_ARGB32);
  Result.fill(Qt::transparent);
  for (int y = 0; y < Source.height(); ++y) {
    for (int x = 0; x < Source.width(); ++x) {
      const QColor Pixel = Source.pixelColor(x, y);
      if (Pixel.alpha() == 0) continue;
      if (x + 1 < Result.width() && y + 1 < Result.height() &&
          Result.pixelColor(x + 1, y + 1).alpha() == 0)
        Result.setPixelColor(x + 1, y + 1, QColor(255, 255, 255));
      const int Grey = 128 + qGray(Pixel.rgb()) / 4;
      Result.setPixelColor(x, y, QColor(Grey, Grey, Grey, Pixel.alpha()));
    }
  }
  return QPixmap::fromImage(Result);
}

QIcon TwoStateIcon(const QPixmap& Normal) {
  QIcon Icon;
  Icon.addPixmap(Normal, QIcon::Normal);
  Icon.addPixmap(DisabledGlyph(Normal), QIcon::Disabled);
  return Icon;
}

}  // namespace

QIcon SaveButtonPicture() {
  // A floppy disk: dark body, white label, metal shutter with its slot.
  return TwoStateIcon(DrawGlyph([](QPainter& P) {
    P.fillRect(1, 1, 14, 14, QColor(24, 48, 120));
    P.fillRect(3, 1, 10, 6, QColor(250, 250, 250));
    P.fillRect(4, 3, 8, 1, QColor(160, 160, 160));
    P.fillRect(4, 5, 8, 1, QColor(160, 160, 160));
    P.fillRect(4, 10, 8, 5, QColor(192, 192, 200));
    P.fillRect(6, 11, 2, 3, QColor(24, 48, 120));
    P.setPen(QColor(0, 0, 0));
    P.drawRect(0, 0, 15, 15);
  }));
}

QIcon PrintButtonPicture() {
  // A printer: the sheet going in at the top, the body, the printed sheet coming out.
  return TwoStateIcon(DrawGlyph([](QPainter& P) {
    P.setPen(QColor(0, 0, 0));
    P.fillRect(4, 1, 8, 6, QColor(255, 255, 255));
    P.drawRect(4, 1, 7, 5);
    P.fillRect(1, 6, 14, 6, QColor(180, 180, 180));
    P.drawRect(1, 6, 13, 5);
    P.fillRect(11, 8, 2, 1, QColor(0, 160, 0));
    P.fillRect(3, 10, 10, 5, QColor(255, 255, 255));
    P.drawRect(3, 10, 9, 4);
    P.drawLine(5, 12, 10, 12);
  }));
}

QIcon AboutButtonPicture() {
  // The information sign: a white "i" on a blue disc.
  return TwoStateIcon(DrawGlyph([](QPainter& P) {
    P.setRenderHint(QPainter::Antialiasing, true);
    P.setPen(QColor(0, 40, 110));
    P.setBrush(QColor(40, 90, 200));
    P.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    P.setRenderHint(QPainter::Antialiasing, false);
    P.fillRect(7, 3, 2, 2, Qt::white);
    P.fillRect(7, 6, 2, 7, Qt::white);
    P.fillRect(6, 6, 1, 1, Qt::white);
    P.fillRect(6, 12, 4, 1, Qt::white);
  }));
}

QPixmap ProgramIconPixmap(int Size) {
  QPixmap Pixmap(Size, Size);
  Pixmap.fill(Qt::transparent);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing, true);
  const double Unit = Size / 32.0;
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(20, 40, 90));
  P.drawRoundedRect(QRectF(0, 0, Size, Size), 4 * Unit, 4 * Unit);

  // An 8x8 block showing the cosine basis function of horizontal frequency 1 and vertical
  // frequency 2, the pattern an inverse DCT builds every block from.
  const QRectF Block(3 * Unit, 3 * Unit, 26 * Unit, 26 * Unit);
  const double Cell = Block.width() / 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const double Value = std::cos((2 * x + 1) * 1 * std::numbers::pi / 16) *
                           std::cos((2 * y + 1) * 2 * std::numbers::pi / 16);
      const int Grey = static_cast<int>(std::lround(127.5 + 120 * Value));
      P.setBrush(QColor(Grey, Grey, Grey));
      P.drawRect(QRectF(Block.left() + x * Cell, Block.top() + y * Cell, Cell + 0.5, Cell + 0.5));
    }
  }

  // The check mark of a passed validation.
  QPainterPath Tick;
  Tick.moveTo(9 * Unit, 17 * Unit);
  Tick.lineTo(14 * Unit, 23 * Unit);
  Tick.lineTo(25 * Unit, 8 * Unit);
  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(QColor(20, 40, 90), 6 * Unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.drawPath(Tick);
  P.setPen(QPen(QColor(60, 210, 80), 3.5 * Unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.drawPath(Tick);
  return Pixmap;
}

QIcon ProgramIcon() {
  QIcon Icon;
  for (int Size : {16, 32, 48, 64, 128}) Icon.addPixmap(ProgramIconPixmap(Size));
  return Icon;
}

}  // namespace trelvik
