// PlotView over Qt Charts: ten line series, a time axis at the bottom, the position axis on the
// left and the velocity axis on the right, one scatter series per mark.
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <limits>

#include "zmu/gui/image_file.h"
#include "zmu/ide/plot.h"

namespace zmu::ide {
namespace {

// Draws the plot as a Qt Charts chart in its own view. Points, colours and axis choices go
// straight to the Qt objects and are read back from them, so the class itself holds little more
// than pointers. Which value axis a curve uses is not stored either: auto_scale, add_mark and the
// pixel conversions find it from the axes attached to the series. Coordinates depend on the
// chart's layout, so the conversions and the picture export first deliver a pending layout
// request.
constexpr int kSeries = 10;

// The parent widget deletes the view, the view its chart, and the chart its axes and series. The
// pointers kept here are therefore valid only while the view lives.
class ChartsPlot : public PlotView {
  public:
    explicit ChartsPlot(QWidget* parent) {
        chart_ = new QChart;
        chart_->legend()->hide();
        chart_->setMargins(QMargins(4, 4, 50, 4));
        axes_ = {new QValueAxis, new QValueAxis, new QValueAxis};
        chart_->addAxis(axes_[0], Qt::AlignBottom);
        chart_->addAxis(axes_[1], Qt::AlignLeft);
        chart_->addAxis(axes_[2], Qt::AlignRight);
        axes_[2]->setGridLineVisible(false);
        // Numbers shortened to "…" say nothing: the axes take the width their labels need, and
        // the labels are as short as the range allows.
        for (QValueAxis* a : axes_) {
            a->setTruncateLabels(false);
            // Connected before the setRange below, so the first range already gets a matching
            // label format. Only a range change runs this; the tick count is merely read at that
            // moment.
            QObject::connect(a, &QValueAxis::rangeChanged, a, [a](double min, double max) {
                a->setLabelFormat(
                    QString::fromStdString(AxisLabelFormat(min, max, a->tickCount())));
            });
            a->setRange(0.0, 1.0);
        }
        for (int i = 0; i < kSeries; ++i) {
            auto* s = new QLineSeries;
            // The series must be in the chart before it can be attached to the chart's axes.
            chart_->addSeries(s);
            s->attachAxis(axes_[0]);
            s->attachAxis(axes_[1]);
            series_[static_cast<std::size_t>(i)] = s;
        }
        view_ = new QChartView(chart_, parent);
        view_->setObjectName("xyGraph");
        view_->setRenderHint(QPainter::Antialiasing, false);
        view_->setRubberBand(QChartView::RectangleRubberBand);
    }

    QWidget* widget() override { return view_; }
    QWidget* mouse_surface() override { return view_->viewport(); }
    void set_title(const QString& title) override { chart_->setTitle(title); }
    int series_count() const override { return kSeries; }

    void set_points(int i, const std::vector<GraphPoint>& points) override {
        QList<QPointF> list;
        list.reserve(static_cast<qsizetype>(points.size()));
        for (const GraphPoint& p : points) list.append(QPointF(p.x, p.y));
        // Swaps in the whole list at once, so the chart is told of one change instead of one per
        // point.
        line(i)->replace(list);
    }
    std::size_t point_count(int i) const override {
        return static_cast<std::size_t>(line(i)->count());
    }
    QPointF point(int i, std::size_t k) const override {
        return line(i)->at(static_cast<qsizetype>(k));
    }
    void clear_series(int i) override { line(i)->clear(); }
    void style_series(int i, QColor color, bool dashed, bool dots) override {
        QPen pen(color);
        pen.setWidth(1);
        pen.setStyle(dashed ? Qt::DashLine : Qt::SolidLine);
        line(i)->setPen(pen);
        line(i)->setPointsVisible(dots);
    }
    void set_series_axis(int i, PlotAxis y) override {
        QLineSeries* s = line(i);
        // Drops the old value axis but keeps the time axis. attachedAxes() returns its list by
        // value, so detaching inside the loop does not disturb the iteration.
        for (QAbstractAxis* a : s->attachedAxes())
            if (a != axes_[0]) s->detachAxis(a);
        s->attachAxis(axis(y));
    }

    void set_axis_title(PlotAxis a, const QString& title) override { axis(a)->setTitleText(title); }
    void set_axis_visible(PlotAxis a, bool visible) override { axis(a)->setVisible(visible); }
    void set_grid(PlotAxis a, bool visible, QColor color) override {
        axis(a)->setGridLineVisible(visible);
        axis(a)->setGridLineColor(color);
    }
    void set_range(PlotAxis a, double min, double max) override { axis(a)->setRange(min, max); }

    void auto_scale() override {
        // Has to come first: zoomReset restores the ranges from before the zoom and would undo the
        // ones set below.
        if (chart_->isZoomed()) chart_->zoomReset();
        std::array<double, 3> lo, hi;
        lo.fill(std::numeric_limits<double>::max());
        hi.fill(std::numeric_limits<double>::lowest());
        for (QLineSeries* s : series_) {
            const int y = s->attachedAxes().contains(axes_[2]) ? 2 : 1;
            for (const QPointF& p : s->points()) {
                lo[0] = std::min(lo[0], p.x()), hi[0] = std::max(hi[0], p.x());
                lo[static_cast<std::size_t>(y)] = std::min(lo[static_cast<std::size_t>(y)], p.y());
                hi[static_cast<std::size_t>(y)] = std::max(hi[static_cast<std::size_t>(y)], p.y());
            }
        }
        for (std::size_t a = 0; a < 3; ++a) {
            // An axis without points still has lo above hi and gets 0 to 1. A single value is
            // widened by half a unit each way: 5 becomes 4.5 to 5.5, and with the padding 4.45 to
            // 5.55 on a value axis. Values from 0 to 200 give -10 to 210. The time axis is not
            // padded.
            if (lo[a] > hi[a]) lo[a] = 0, hi[a] = 1;
            if (lo[a] == hi[a]) lo[a] -= 0.5, hi[a] += 0.5;
            const double pad = a == 0 ? 0.0 : (hi[a] - lo[a]) * 0.05;
            axes_[a]->setRange(lo[a] - pad, hi[a] + pad);
        }
    }
    bool zoomed() const override { return chart_->isZoomed(); }

    void clear_marks() override {
        for (QScatterSeries* m : marks_) {
            // removeSeries hands the series back to the caller, so it is deleted here.
            chart_->removeSeries(m);
            delete m;
        }
        marks_.clear();
    }
    void add_mark(int i, QPointF at, const QString& text) override {
        auto* m = new QScatterSeries;
        m->setMarkerSize(7);
        // The mark copies the curve's colour, and below its value axis, as they are now; a later
        // style_series or set_series_axis does not change it.
        m->setColor(line(i)->pen().color());
        m->append(at);
        m->setPointLabelsFormat(text);
        m->setPointLabelsVisible(true);
        m->setPointLabelsClipping(false);
        chart_->addSeries(m);
        m->attachAxis(axes_[0]);
        m->attachAxis(line(i)->attachedAxes().contains(axes_[2]) ? axes_[2] : axes_[1]);
        marks_.push_back(m);
    }
    int mark_count() const override { return static_cast<int>(marks_.size()); }
    QColor mark_color(int mark) const override {
        return marks_.at(static_cast<std::size_t>(mark))->color();
    }
    QString title() const override { return chart_->title(); }
    std::pair<double, double> range(PlotAxis a) const override {
        return {axis(a)->min(), axis(a)->max()};
    }

    bool labels_cut() const override {
        return std::any_of(axes_.begin(), axes_.end(), [](const QValueAxis* a) {
            return a->isVisible() && a->labelsTruncated();
        });
    }

    QPointF to_value(QPointF pixel, PlotAxis y) const override {
        QCoreApplication::sendPostedEvents(chart_, QEvent::LayoutRequest);
        // The pixel is in viewport coordinates, those of mouse_surface(). It goes through the
        // scene into the chart, where the probe series decides which axes give the value.
        const QPointF scene = view_->mapToScene(pixel.toPoint());
        return chart_->mapToValue(chart_->mapFromScene(scene), probe(y));
    }
    QPointF to_pixel(QPointF value, PlotAxis y) const override {
        QCoreApplication::sendPostedEvents(chart_, QEvent::LayoutRequest);
        const QPointF chart_pos = chart_->mapToPosition(value, probe(y));
        // The view answers in whole pixels, so converting the result back gives only about the
        // same value.
        return view_->mapFromScene(chart_->mapToScene(chart_pos));
    }
    void set_cross_cursor(bool cross) override {
        view_->viewport()->setCursor(cross ? Qt::CrossCursor : Qt::ArrowCursor);
    }
    bool save_png(const QString& file) override {
        settle();
        return gui::SavePicture(view_->grab(), file, nullptr, "PNG");
    }
    void settle() override {
        // The chart lays itself out when its posted layout request arrives; take it now.
        QCoreApplication::sendPostedEvents(chart_, QEvent::LayoutRequest);
    }

  private:
    QLineSeries* line(int i) const {
        // An index outside the range is held to the nearest end: 12 reaches series 9, -1 reaches
        // series 0.
        return series_[static_cast<std::size_t>(std::clamp(i, 0, kSeries - 1))];
    }
    // The enum's number is the index, so PlotAxis and the filling of axes_ must keep the same
    // order: bottom, left, right.
    QValueAxis* axis(PlotAxis a) const { return axes_[static_cast<std::size_t>(a)]; }
    // A series bound to the value axis asked for (series 0 left, series 2 right by default).
    QLineSeries* probe(PlotAxis y) const {
        for (QLineSeries* s : series_)
            if (s->attachedAxes().contains(axis(y == PlotAxis::y2 ? PlotAxis::y2 : PlotAxis::y1)))
                return s;
        // With no series on the axis asked for, the conversion uses the axes of series 0.
        return series_[0];
    }

    QChart* chart_;
    QChartView* view_;
    std::array<QValueAxis*, 3> axes_{};
    std::array<QLineSeries*, kSeries> series_{};
    std::vector<QScatterSeries*> marks_;
};

}  // namespace

std::unique_ptr<PlotView> MakeChartsPlot(QWidget* parent) {
    return std::make_unique<ChartsPlot>(parent);
}

}  // namespace zmu::ide
