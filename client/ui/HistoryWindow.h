#pragma once
// The balance history window: the chart of the balance over the chosen span
// with its top-ups and forecast (HistoryChart.h), drawn by a painter of its
// own, a chooser of the span, and "Очистить историю". It is made when opened
// and deleted when closed. The history is read and cleared on a worker thread
// (the file may be busy), whose result comes back through the window's
// lasting queue and is dropped once the window is gone.
#include <QColor>
#include <QTimeZone>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "client/core/UiQueue.h"
#include "client/presentation/HistoryChart.h"
#include "platform/BalanceHistory.h"

class QLabel;
class QPalette;
class QPushButton;
class QRadioButton;

// Where the window finds the history. Both run on a worker thread and may
// throw std::exception; copies of them may outlive the window.
struct THistorySource {
    // The entries from sinceUtc on (all without it), oldest first.
    std::function<std::vector<platform::THistoryEntry>(std::optional<std::int64_t> sinceUtc)> Read;
    // Empties the history.
    std::function<void()> Clear;
};

// The history file itself: each read opens it for reading alone (a missing
// file is an empty history), each clearing opens it for writing.
THistorySource StoredHistory(std::filesystem::path file = platform::DefaultHistoryPath());

struct THistoryWindowParams {
    // Empty: the history file (StoredHistory).
    THistorySource Source;
    // Seconds since the epoch now (empty: the system clock).
    std::function<std::int64_t()> Now;
    // Where dates and times are told (the system's zone by default).
    QTimeZone Zone = QTimeZone::systemTimeZone();
    // Starts a worker with its work (empty: a new detached thread).
    TWorkStarter StartWorker;
};

// The colours of the chart under a palette: they follow the desktop's theme,
// light or dark, and stay readable on it.
struct TChartColours {
    QColor Background;
    QColor Text;
    QColor Line;
    QColor TopUp;
    QColor Forecast;
};
TChartColours ChartColours(const QPalette &palette);

// The chart itself: scales the chart's values into its rectangle and shows
// a card's hover text when the pointer is on it.
class THistoryChartView : public QWidget {
    Q_OBJECT
public:
    explicit THistoryChartView(const QTimeZone &zone, QWidget *parent = nullptr);
    void SetChart(THistoryChart chart);
    const THistoryChart &Chart() const { return chart_; }
    // Where a moment and balance lie in the widget.
    QPointF Place(const TChartPoint &point) const;
    // The hover text of the card under pos, empty when none is near.
    QString HoverTextAt(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF PlotRect() const;
    const QTimeZone zone_;
    THistoryChart chart_;
};

class THistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit THistoryWindow(THistoryWindowParams params, QWidget *parent = nullptr);
    ~THistoryWindow() override;

    THistoryRange Range() const { return range_; }
    // Shows another span: reads the history again.
    void SetRange(THistoryRange range);
    // True while a read or a clearing runs on its worker.
    bool Busy() const { return pending_ > 0; }
    THistoryChartView *ChartView() const { return view_; }
    // The line under the chart: the forecast, or why there is no chart.
    QString Note() const;

    // "Очистить историю": asks, then clears on a worker and reads again.
    void BtnClearClick();

signals:
    // A read has been shown (the chart or its failure).
    void Shown();

protected:
    void showEvent(QShowEvent *event) override;
    // Esc closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Starts work on a worker; its entries (or its failure) come back to Show.
    void Run(bool clearFirst);
    void Show(unsigned serial, std::optional<std::vector<platform::THistoryEntry>> entries, const QString &error);
    std::int64_t Now() const;

    THistoryWindowParams params_;
    THistoryRange range_ = kDefaultHistoryRange;
    std::array<QRadioButton *, kHistoryRanges.size()> rangeButtons_{};
    QPushButton *clearButton_;
    THistoryChartView *view_;
    QLabel *note_;
    // The serial of the latest work: what older work brings is not shown.
    unsigned serial_ = 0;
    int pending_ = 0;
    bool laidOut_ = false;
};
