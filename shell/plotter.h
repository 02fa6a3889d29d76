// Numbers over time: the `name:value` pairs a script prints (several on a
// line, apart by spaces, commas or tabs), the analog inputs and the outputs,
// one coloured series each. Each series keeps its last MAX_POINTS samples.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <string>
#include <string_view>

class QToolButton;

class Plotter : public QWidget {
  Q_OBJECT
public:
  static constexpr int MAX_POINTS = 4000;
  struct Point {
    qint64 ms;  // since the plot began
    double value;
  };

  explicit Plotter(QWidget* parent = nullptr);

  // Takes the pairs of every complete line of log text (the log's own form).
  void add_text(std::string_view text);
  void add_sample(const QString& name, double value);
  void clear();
  void set_paused(bool on);
  bool paused() const;
  // One row per sample: "seconds,series,value".
  bool export_csv(const QString& path, QString* why) const;

  QStringList series_names() const { return series_.keys(); }
  const std::deque<Point>& series(const QString& name) const { return series_.find(name).value(); }

signals:
  void export_requested();

protected:
  void changeEvent(QEvent* event) override;

private:
  friend class PlotCanvas;
  void retranslate();
  qint64 now_ms();
  void add_point(std::deque<Point>& points, qint64 ms, double value);

  QMap<QString, std::deque<Point>> series_;
  qint64 start_ms_ = -1;
  std::string partial_;  // a line whose end has not come yet
  QToolButton* pause_ = nullptr;
  QToolButton* clear_ = nullptr;
  QToolButton* export_ = nullptr;
  QWidget* canvas_ = nullptr;
};
