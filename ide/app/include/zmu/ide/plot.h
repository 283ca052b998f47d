// The plot of the graphic analysis: series of points on a time axis and two value axes,
// labelled marks, grids, manual and automatic scaling, zoom and a PNG picture. The window
// speaks only to this interface; the implementation over Qt Charts is in plot_charts.cpp.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <memory>
#include <vector>

#include "zmu/ide/graphanalysis.h"

class QWidget;

namespace zmu::ide {

enum class PlotAxis { x = 0, y1 = 1, y2 = 2 };

class PlotView {
  public:
    virtual ~PlotView() = default;
    virtual QWidget* widget() = 0;
    // The widget that receives the mouse (for event filters of the window).
    virtual QWidget* mouse_surface() = 0;

    virtual void set_title(const QString& title) = 0;
    virtual int series_count() const = 0;
    virtual void set_points(int series, const std::vector<GraphPoint>& points) = 0;
    virtual std::size_t point_count(int series) const = 0;
    virtual QPointF point(int series, std::size_t index) const = 0;
    virtual void clear_series(int series) = 0;
    virtual void style_series(int series, QColor color, bool dashed, bool dots) = 0;
    virtual void set_series_axis(int series, PlotAxis y_axis) = 0;

    virtual void set_axis_title(PlotAxis axis, const QString& title) = 0;
    virtual void set_axis_visible(PlotAxis axis, bool visible) = 0;
    virtual void set_grid(PlotAxis axis, bool visible, QColor color) = 0;
    virtual void set_range(PlotAxis axis, double min, double max) = 0;
    virtual void auto_scale() = 0;  // every axis from its series
    virtual bool zoomed() const = 0;

    virtual void clear_marks() = 0;
    virtual void add_mark(int series, QPointF at, const QString& text) = 0;
    virtual int mark_count() const = 0;
    virtual QColor mark_color(int mark) const = 0;
    virtual QString title() const = 0;
    virtual std::pair<double, double> range(PlotAxis axis) const = 0;
    // Whether a tick label of a shown axis is drawn shortened (its numbers are never elided:
    // the axis takes the room they need).
    virtual bool labels_cut() const = 0;

    // A position on the mouse surface in the values of the time axis and of a value axis.
    virtual QPointF to_value(QPointF pixel, PlotAxis y_axis) const = 0;
    virtual QPointF to_pixel(QPointF value, PlotAxis y_axis) const = 0;
    virtual void set_cross_cursor(bool cross) = 0;
    virtual bool save_png(const QString& file) = 0;
    // Lays the plot out now as the last changes left it (axes, labels, titles): the picture and
    // the mapping between values and pixels right after a change, before the next round of
    // events (a copy, print or saved picture taken then would show the old layout with the new
    // data, grid lines through the labels).
    virtual void settle() = 0;
};

std::unique_ptr<PlotView> MakeChartsPlot(QWidget* parent);

}  // namespace zmu::ide
