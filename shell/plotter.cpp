/*
 * Collects named number series from log text and from direct samples, and draws and exports them.
 * add_text splits text into lines, carrying an unfinished line in partial_ to the next call, and
 * turns each name:value token into a point; add_sample adds one point directly. Both stamp points
 * with milliseconds since the first sample after construction or clear. add_point trims each
 * series to MAX_POINTS and repaints. PlotCanvas reads series_ as a friend and scales every series
 * to one shared time and value range.
 */
#include "shell/plotter.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Letters and underscores anywhere, digits only after the first character: "t1" is a name, "1t" is
// not.
bool name_char(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// "temp:21.5": a name, a colon and a number, nothing else.
bool parse_pair(std::string_view token, std::string_view* name, double* value) {
  const std::size_t colon = token.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == token.size()) return false;
  for (std::size_t k = 0; k < colon; ++k)
    if (!name_char(token[k], k == 0)) return false;
  const char* p = token.data() + colon + 1;
  const char* end = token.data() + token.size();
  // from_chars accepts no leading '+', so it is skipped by hand: "v:+2" reads 2.
  if (*p == '+') ++p;
  const auto r = std::from_chars(p, end, *value);
  // The rest of the token must be exactly one finite number: "v:2x", "v:inf" and "v:nan" all fail.
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(*value)) return false;
  *name = token.substr(0, colon);
  return true;
}

const QColor COLOURS[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                          QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                          QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

}  // namespace

// The drawing: every series over the time all of them span, on one value scale.
class PlotCanvas : public QWidget {
public:
  explicit PlotCanvas(Plotter* plot) : QWidget(plot), plot_(plot) { setMinimumHeight(120); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    qint64 t0 = 0, t1 = 1;
    double lo = 0, hi = 1;
    bool any = false;
    for (const auto& points : plot_->series_) {
      for (const Plotter::Point& pt : points) {
        if (!any) {
          t0 = t1 = pt.ms;
          lo = hi = pt.value;
          any = true;
        }
        t0 = std::min(t0, pt.ms), t1 = std::max(t1, pt.ms);
        lo = std::min(lo, pt.value), hi = std::max(hi, pt.value);
      }
    }
    if (!any) return;
    // A single instant or a flat series would divide by zero below. Widening by one avoids that,
    // so a constant 3 spans 3 to 4 and draws along the bottom.
    if (t1 == t0) t1 = t0 + 1;
    if (hi == lo) hi = lo + 1;
    const QFontMetrics fm(font());
    const QRectF area = QRectF(rect()).adjusted(fm.horizontalAdvance(QStringLiteral("-00000.0")) + 8, 8, -8, -fm.height() - 6);
    p.setPen(QColor(0xc0, 0xc0, 0xc0));
    p.drawRect(area);
    p.setPen(Qt::black);
    p.drawText(QPointF(2, area.top() + fm.ascent()), QString::number(hi, 'g', 5));
    p.drawText(QPointF(2, area.bottom()), QString::number(lo, 'g', 5));
    p.drawText(QPointF(area.left(), height() - 4), QStringLiteral("%1 s").arg(t0 / 1000.0, 0, 'f', 1));
    const QString end = QStringLiteral("%1 s").arg(t1 / 1000.0, 0, 'f', 1);
    p.drawText(QPointF(area.right() - fm.horizontalAdvance(end), height() - 4), end);
    auto at = [&](const Plotter::Point& pt) {
      // Linear mapping: with t0 = 0 and t1 = 10000, a point at 5000 ms lands at the horizontal
      // middle; lo sits on the bottom edge and hi on the top edge.
      return QPointF(area.left() + area.width() * double(pt.ms - t0) / double(t1 - t0),
                     area.bottom() - area.height() * (pt.value - lo) / (hi - lo));
    };
    int colour = 0;
    qreal legend_x = area.left() + 6;
    p.setRenderHint(QPainter::Antialiasing);
    for (auto it = plot_->series_.cbegin(); it != plot_->series_.cend(); ++it, ++colour) {
      // Colours follow the QMap's name order, so a series keeps its colour only while the set of
      // names sorted before it stays the same.
      const QColor c = COLOURS[colour % std::size(COLOURS)];
      QPainterPath path;
      bool first = true;
      for (const Plotter::Point& pt : *it) {
        if (first) path.moveTo(at(pt));
        else path.lineTo(at(pt));
        first = false;
      }
      p.setPen(QPen(c, 1.5));
      p.drawPath(path);
      p.drawText(QPointF(legend_x, area.top() + fm.ascent() + 2), it.key());
      legend_x += fm.horizontalAdvance(it.key()) + 14;
    }
  }

private:
  Plotter* plot_;
};

Plotter::Plotter(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* tools = new QHBoxLayout;
  pause_ = new QToolButton(this);
  pause_->setCheckable(true);
  clear_ = new QToolButton(this);
  export_ = new QToolButton(this);
  for (QToolButton* b : {pause_, clear_, export_}) {
    b->setAutoRaise(true);
    tools->addWidget(b);
  }
  tools->addStretch(1);
  column->addLayout(tools);
  canvas_ = new PlotCanvas(this);
  column->addWidget(canvas_, 1);
  connect(clear_, &QToolButton::clicked, this, &Plotter::clear);
  connect(export_, &QToolButton::clicked, this, &Plotter::export_requested);
  retranslate();
}

void Plotter::retranslate() {
  pause_->setText(tr("暂停"));
  clear_->setText(tr("清除"));
  export_->setText(tr("导出 CSV..."));
}

void Plotter::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

qint64 Plotter::now_ms() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (start_ms_ < 0) start_ms_ = now;
  return now - start_ms_;
}

void Plotter::add_text(std::string_view text) {
  // Text arriving while paused is dropped, not buffered.
  if (paused()) return;
  // A flood brings thousands of lines at once: one clock reading for them,
  // and the series of the name before is found without a lookup.
  qint64 now = -1;
  std::string last_name;
  std::deque<Point>* last_points = nullptr;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) {
      partial_.append(text.substr(from));
      return;
    }
    std::string_view line = text.substr(from, end - from);
    // A kept tail joins the first line of this text: "te" followed by "mp:5\n" gives "temp:5".
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
    }
    if (line.find(':') != std::string_view::npos) {
      std::size_t at = 0;
      while (at < line.size()) {
        // Tokens end at a space, comma, tab or CR. "a:1, b:2" gives "a:1", an empty token and
        // "b:2"; the empty token simply fails to parse.
        const std::size_t stop = line.find_first_of(" ,\t\r", at);
        const std::string_view token = line.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at);
        std::string_view name;
        double value = 0;
        if (parse_pair(token, &name, &value)) {
          // Consecutive pairs with the same name reuse the series pointer; operator[] creates a
          // series the first time its name appears.
          if (!last_points || name != last_name) {
            last_name = name;
            last_points = &series_[QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))];
          }
          // All pairs in one call share a timestamp, read once the first pair is found.
          if (now < 0) now = now_ms();
          add_point(*last_points, now, value);
        }
        if (stop == std::string_view::npos) break;
        at = stop + 1;
      }
    }
    partial_.clear();
    from = end + 1;
  }
}

void Plotter::add_sample(const QString& name, double value) {
  if (paused()) return;
  add_point(series_[name], now_ms(), value);
}

void Plotter::add_point(std::deque<Point>& points, qint64 ms, double value) {
  points.push_back({ms, value});
  // Keeps at most MAX_POINTS per series by dropping the oldest: the 4001st point pushes out the
  // first.
  if (points.size() > MAX_POINTS) points.pop_front();
  if (isVisible()) canvas_->update();
}

void Plotter::clear() {
  series_.clear();
  start_ms_ = -1;
  partial_.clear();
  canvas_->update();
}

void Plotter::set_paused(bool on) { pause_->setChecked(on); }
bool Plotter::paused() const { return pause_->isChecked(); }

bool Plotter::export_csv(const QString& path, QString* why) const {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
  // export leaves an earlier file intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *why = file.errorString();
    return false;
  }
  file.write("seconds,series,value\n");
  // Rows go series by series in name order, each series in time order: 1234 ms and 21.5 in "temp"
  // write "1.234,temp,21.5".
  for (auto it = series_.cbegin(); it != series_.cend(); ++it)
    for (const Point& pt : *it)
      file.write(QStringLiteral("%1,%2,%3\n").arg(pt.ms / 1000.0, 0, 'f', 3).arg(it.key()).arg(pt.value, 0, 'g', 15).toUtf8());
  if (!file.commit()) {
    *why = file.errorString();
    return false;
  }
  return true;
}
