/*
 * Shows the stored balance history as a chart with hover texts, a choice of ranges and a button
 * that clears it. Run hands the reading, after a clearing where asked, to a worker; the result
 * comes back through the lasting queue to Show, which sets the chart and the note. The newest
 * serial decides which result is shown, and the count of pending runs decides when the clear
 * button comes back. The chart view only draws and hit-tests the chart it was last given.
 */
#include "client/ui/HistoryWindow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include "client/ui/FormStyle.h"
#include "client/ui/MessageBoxes.h"
#include "client/control/LastingQueue.h"

namespace {

// Room around the plot for the axes' texts, in pixels.
constexpr int kLeftRoom = 64;
constexpr int kBottomRoom = 22;
constexpr int kEdgeRoom = 10;
// How near the pointer must come to a card for its hover text.
constexpr double kHoverReach = 8;
constexpr int kDivisions = 4;

} // namespace

TChartColours ChartColours(const QPalette &palette)
{
    return {palette.color(QPalette::Base), palette.color(QPalette::Text),
            ReadableColour(palette, QColor(0x1f, 0x4f, 0xbf), QColor(0x7f, 0xb2, 0xff)),
            ReadableColour(palette, QColor(0x00, 0x70, 0x00), QColor(0x7f, 0xdf, 0x7f)), WarningColour(palette)};
}

// Each call opens the file anew from its own copy of the path, so both functions can run on a
// worker after the caller has returned; only Clear opens it for writing.
THistorySource StoredHistory(std::filesystem::path file)
{
    using platform::TBalanceHistory;
    return {[file](std::optional<std::int64_t> since) {
                return TBalanceHistory::Open(TBalanceHistory::Mode::ReadOnly, file)->Read(since);
            },
            [file] { TBalanceHistory::Open(TBalanceHistory::Mode::Write, file)->Clear(); }};
}

// ---- The chart -------------------------------------------------------------

THistoryChartView::THistoryChartView(const QTimeZone &zone, QWidget *parent) : QWidget(parent), zone_(zone)
{
    setObjectName(QStringLiteral("HistoryChart"));
    // Without tracking, moves arrive only while a mouse button is held, and hover texts would not
    // show.
    setMouseTracking(true);
    setMinimumSize(480, 240);
}

void THistoryChartView::SetChart(THistoryChart chart)
{
    chart_ = std::move(chart);
    update();
}

QRectF THistoryChartView::PlotRect() const
{
    return QRectF(rect()).adjusted(kLeftRoom, kEdgeRoom, -kEdgeRoom, -kBottomRoom);
}

// Maps time and balance to pixels. In a 480 by 240 widget the plot spans x 64 to 470 and y 10 to
// 218, so with Low 0 and High 100 a balance of 25 lies at 218 - 208 * 0.25 = 166. High must differ
// from Low; a time span of zero counts as one second.
QPointF THistoryChartView::Place(const TChartPoint &point) const
{
    const QRectF plot = PlotRect();
    const double span = double(std::max<std::int64_t>(1, chart_.ToUtc - chart_.FromUtc));
    const double x = plot.left() + plot.width() * double(point.Utc - chart_.FromUtc) / span;
    const double y = plot.bottom() - plot.height() * (point.Balance - chart_.Low) / (chart_.High - chart_.Low);
    return {x, y};
}

QString THistoryChartView::HoverTextAt(const QPoint &pos) const
{
    const TChartCard *nearest = nullptr;
    // The reach shrinks to the nearest card found so far; of two equally near, the later one wins.
    double best = kHoverReach;
    for (const TChartCard &card : chart_.Cards) {
        const QPointF at = Place(card.At);
        const double distance = std::hypot(at.x() - pos.x(), at.y() - pos.y());
        if (distance <= best) {
            best = distance;
            nearest = &card;
        }
    }
    return nearest ? nearest->Hover : QString();
}

void THistoryChartView::mouseMoveEvent(QMouseEvent *event)
{
    const QString text = HoverTextAt(event->position().toPoint());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

void THistoryChartView::leaveEvent(QEvent *event)
{
    QToolTip::hideText();
    QWidget::leaveEvent(event);
}

void THistoryChartView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const TChartColours colours = ChartColours(palette());
    painter.fillRect(rect(), colours.Background);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = PlotRect();
    const QColor text = colours.Text;
    QColor grid = text;
    grid.setAlphaF(0.15);

    // The grid with the balances on the left and the dates below.
    const QFontMetrics metrics = fontMetrics();
    // Rounded, not truncated: a range of 0.3 over a step of 0.1 comes out just under 3 in doubles,
    // and truncation would lose the top line and its label.
    const int steps = int(std::lround((chart_.High - chart_.Low) / chart_.YStep));
    for (int i = 0; i <= steps; ++i) {
        const double balance = chart_.Low + chart_.YStep * i;
        const double y = Place({chart_.FromUtc, balance}).y();
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        const QString label = chart_.YStep < 1 ? MoneyText(balance) : QString::number(balance, 'f', 0);
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, kLeftRoom - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    for (int i = 0; i <= kDivisions; ++i) {
        const std::int64_t utc = chart_.FromUtc + (chart_.ToUtc - chart_.FromUtc) * i / kDivisions;
        const double x = Place({utc, chart_.Low}).x();
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(text);
        const QString date = QDateTime::fromSecsSinceEpoch(utc, zone_).toString(QStringLiteral("dd.MM.yy"));
        const double width = metrics.horizontalAdvance(date);
        // The date is centred under its line, but the first and last are pushed back inside the
        // widget.
        const double left = std::clamp(x - width / 2, 0.0, double(this->width()) - width);
        painter.drawText(QPointF(left, plot.bottom() + metrics.ascent() + 4), date);
    }
    if (chart_.Low < 0) {
        painter.setPen(QPen(text, 1));
        const double y = Place({chart_.FromUtc, 0}).y();
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }

    // An empty chart ends with its grid; front() below needs a Line with at least one point.
    if (chart_.Cards.empty())
        return;
    // The balance line, then the top-ups over it, the cards and the forecast.
    const QColor line = colours.Line;
    QPainterPath path(Place(chart_.Line.front()));
    for (auto corner = chart_.Line.begin() + 1; corner != chart_.Line.end(); ++corner)
        path.lineTo(Place(*corner));
    painter.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(QPen(colours.TopUp, 2, Qt::SolidLine, Qt::RoundCap));
    for (const TChartStep &step : chart_.Steps)
        painter.drawLine(Place({step.Utc, step.From}), Place({step.Utc, step.To}));
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    for (const TChartCard &card : chart_.Cards)
        painter.drawEllipse(Place(card.At), 2.5, 2.5);
    if (chart_.Forecast) {
        painter.setPen(QPen(colours.Forecast, 2, Qt::DashLine, Qt::RoundCap));
        painter.drawLine(Place(chart_.Forecast->From), Place(chart_.Forecast->To));
    }
}

// ---- The window ------------------------------------------------------------

THistoryWindow::THistoryWindow(THistoryWindowParams params, QWidget *parent)
    : QWidget(parent, Qt::Window), params_(std::move(params))
{
    if (!params_.Source.Read)
        params_.Source = StoredHistory();
    setObjectName(QStringLiteral("FormHistory"));
    setWindowTitle(HistoryWindowTitle());
    // Closing deletes the window, so it must be made with new, and whatever may outlive it needs a
    // guard.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *caption = new QLabel(HistoryRangeCaption(), this);
    for (size_t i = 0; i < kHistoryRanges.size(); ++i) {
        const THistoryRange range = kHistoryRanges[i];
        auto *button = new QRadioButton(HistoryRangeText(range), this);
        button->setObjectName(QStringLiteral("rbRange%1").arg(i));
        // Checked before the connection is made, so the initial range starts no reading here.
        button->setChecked(range == range_);
        connect(button, &QRadioButton::toggled, this, [this, range](bool on) {
            if (on)
                SetRange(range);
        });
        rangeButtons_[i] = button;
    }
    caption->setBuddy(rangeButtons_[0]);
    clearButton_ = new QPushButton(ClearHistoryText(), this);
    clearButton_->setObjectName(QStringLiteral("BtnClearHistory"));
    view_ = new THistoryChartView(params_.Zone, this);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("LabelNote"));
    note_->setWordWrap(true);

    auto *top = new QHBoxLayout;
    top->addWidget(caption);
    for (QRadioButton *button : rangeButtons_)
        top->addWidget(button);
    top->addStretch(1);
    top->addWidget(clearButton_);
    auto *column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(view_, 1);
    column->addWidget(note_);

    connect(clearButton_, &QPushButton::clicked, this, &THistoryWindow::BtnClearClick);
    resize(640, 400);
    Run(false);
}

THistoryWindow::~THistoryWindow() = default;

void THistoryWindow::showEvent(QShowEvent *event)
{
    // FitTexts measures against sizes the layout gives, so it waits for the first show; later
    // shows skip it. The note is listed without texts, so its changing content never shrinks the
    // font.
    if (!laidOut_) {
        laidOut_ = true;
        setFont(FormFont());
        FitTexts(this, {{note_, {}}});
    }
    QWidget::showEvent(event);
}

void THistoryWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

std::int64_t THistoryWindow::Now() const
{
    if (params_.Now)
        return params_.Now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString THistoryWindow::Note() const
{
    return note_->text();
}

void THistoryWindow::SetRange(THistoryRange range)
{
    if (range == range_)
        return;
    // Stored before the button is checked: setChecked emits toggled, which calls back into this
    // method and returns at the test above, so one change starts one reading.
    range_ = range;
    for (size_t i = 0; i < kHistoryRanges.size(); ++i)
        if (kHistoryRanges[i] == range)
            rangeButtons_[i]->setChecked(true);
    Run(false);
}

void THistoryWindow::BtnClearClick()
{
    // The window may be closed and deleted before the answer comes; the QPointer is then null and
    // nothing is cleared.
    OpenMessageBox(ClearHistoryQuestion(), TMsgKind::Confirmation, TMsgButtons::YesNo, this,
                   [window = QPointer<THistoryWindow>(this)](TMsgResult answer) {
                       if (window && answer == TMsgResult::Yes)
                           window->Run(true);
                   });
}

void THistoryWindow::Run(bool clearFirst)
{
    const unsigned serial = ++serial_;
    ++pending_;
    if (clearFirst)
        clearButton_->setEnabled(false);
    // A chart with cards keeps its note until the new result replaces both.
    if (view_->Chart().Cards.empty())
        note_->setText(HistoryReadingText());
    // The source, the start of the range and the queue are taken here by value, before the worker
    // starts; the worker only passes the window pointer on to the posted call.
    auto work = [source = params_.Source, since = HistoryRangeStart(range_, Now()), clearFirst,
                 queue = LastingQueue(this), serial, this] {
        std::optional<std::vector<platform::THistoryEntry>> entries;
        QString error;
        try {
            // Clearing comes first, so the reading shows what is left; if it throws, the reading
            // is skipped and the error is shown instead.
            if (clearFirst)
                source.Clear();
            entries = source.Read(since);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // Runs only while the window lives.
        queue->Post(
            [this, serial, entries = std::move(entries), error]() mutable { Show(serial, std::move(entries), error); });
    };
    (params_.StartWorker ? params_.StartWorker : TWorkStarter(StartWorkerThread))(std::move(work));
}

void THistoryWindow::Show(unsigned serial, std::optional<std::vector<platform::THistoryEntry>> entries,
                          const QString &error)
{
    // Counted down before the stale test, since a dropped result ends a run too. With serials 2
    // and 3 under way, 2 arriving first leaves one pending and is dropped; 3 then enables the
    // button and reaches the chart.
    --pending_;
    if (pending_ == 0)
        clearButton_->setEnabled(true);
    if (serial != serial_)
        return;
    // Unset entries mean a failed reading, and an empty chart replaces the old one; an empty list
    // is a reading that worked and found nothing.
    if (!entries) {
        view_->SetChart(HistoryChart({}, range_, Now(), params_.Zone));
        note_->setText(HistoryFailedText(error));
    } else {
        view_->SetChart(HistoryChart(*entries, range_, Now(), params_.Zone));
        const THistoryChart &chart = view_->Chart();
        note_->setText(chart.Cards.empty() ? HistoryEmptyText() : chart.Forecast ? chart.Forecast->Text : QString());
    }
    // Sent after a failure too, but not for a dropped result.
    emit Shown();
}
