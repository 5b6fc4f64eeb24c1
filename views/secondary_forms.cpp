#include <algorithm>

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>

#include "engine/controls.h"
#include "items/weapon_script.h"
#include "platform/linux_clock.h"
#include "stats/chart.h"
#include "views/forms.h"

namespace vardomir::gui {

namespace {

constexpr int kWeaponRowHeight = 17;

// The tick of one row of a check list as the engine knows it: a check box
// of its own, bound under the row's control name and never shown. It and
// the row's check mark follow each other both ways, so the operator's tick
// reaches the engine and "Select all       " reaches the list.
class RowTick : public QCheckBox {
public:
    RowTick(QListWidgetItem* item, QWidget* parent) : QCheckBox(parent), item_(item)
    {
        setVisible(false);
        setChecked(item->checkState() == Qt::Checked);
    }

protected:
    // Runs on every setChecked, also the engine's (whose signals are blocked).
    void checkStateSet() override
    {
        QCheckBox::checkStateSet();
        const Qt::CheckState state = isChecked() ? Qt::Checked : Qt::Unchecked;
        if (item_->checkState() != state)
            item_->setCheckState(state);
    }

private:
    QListWidgetItem* item_;
};

// The lists of the weapons window line up row by row: no frame, no scroll
// bars, the same fixed row height.
void makeWeaponList(QListWidget* list)
{
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setUniformItemSizes(true);
    list->setSpacing(0);
}

void addWeaponRow(QListWidget* list, const QString& text, bool checkable)
{
    auto* item = new QListWidgetItem(text, list);
    item->setSizeHint(QSize(list->width(), kWeaponRowHeight));
    if (checkable) {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

} // namespace

TForm3::TForm3(UiBridge& bridge) : Form(bridge, ctl::Form3, "Lock/Unlock the weapons   ")
{
    makeToolWindow(280, 589);
    // The column heads end where the lists begin.
    for (QLabel* head :
         {addLabel(ctl::Form3Label2, "Arms ", 12, 8), addLabel(ctl::Form3Label1, "IGI    Consp", 101, 8)}) {
        head->setProperty("autoSize", false);
        head->resize(head->width(), 13);
    }

    QListWidget* lista = addList(ctl::lista, {11, 21, 134, 545});
    makeWeaponList(lista);
    for (const items::Weapon& weapon : items::kWeapons)
        addWeaponRow(lista, QString::fromUtf8(weapon.name), false);
    // Both teams may buy every weapon until the operator says otherwise.
    for (const auto control : {ctl::igi, ctl::consp}) {
        QListWidget* list = addList(control, {control == ctl::igi ? 101 : 124, 21, 25, 545});
        makeWeaponList(list);
        const QString team = control == ctl::igi ? QStringLiteral("IGI") : QStringLiteral("Consp");
        std::vector<RowTick*> ticks;
        for (const items::Weapon& weapon : items::kWeapons) {
            addWeaponRow(list, QString(), true);
            QListWidgetItem* item = list->item(list->count() - 1);
            // What a screen reader says for the row: the weapon and the team.
            item->setData(Qt::AccessibleTextRole, QString::fromUtf8(weapon.name).trimmed() + ", " + team);
            ticks.push_back(new RowTick(item, list));
            bridge.bind(ctl::listRow(control, list->count() - 1), ticks.back());
        }
        connect(list, &QListWidget::itemChanged, this, [list, ticks](QListWidgetItem* item) {
            const int row = list->row(item);
            if (row >= 0 && row < static_cast<int>(ticks.size()))
                ticks[static_cast<std::size_t>(row)]->setChecked(item->checkState() == Qt::Checked);
        });
    }

    addButton(ctl::Form3Button1, "Select all       ", {151, 32, 113, 25});
    addButton(ctl::Form3Button2, "De-select all    ", {151, 64, 113, 25});
    addButton(ctl::Form3Button3, "Make a file!", {152, 168, 113, 81});
}

TForm4::TForm4(UiBridge& bridge) : Form(bridge, ctl::Form4, "Admins Communications    ")
{
    makeToolWindow(356, 383);
    addLabel(ctl::Form4Label1, "Special window for Admis conversation !!!     ", {16, 16, 228, 13});
    txt_ = addMemo(ctl::txt, {16, 32, 321, 313});
    txt_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_->installEventFilter(this);
    addButton(ctl::Form4Button1, " Close ", {16, 344, 75, 25});
    addButton(ctl::Form4Button2, " Clear ", {264, 344, 75, 25});
    stamp_ = [] {
        SystemClock clock;
        return clock.dateText() + " " + clock.timeText();
    };
}

void TForm4::setStamp(std::function<std::string()> stamp)
{
    stamp_ = std::move(stamp);
}

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    // Every character typed into the notes passes the date stamps first; the
    // notes then take it where the caret stands.
    if (watched == txt_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        int code = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            code = NotesPad::kEnter;
        else if (!key->text().isEmpty())
            code = key->text().at(0).unicode();
        if (code != 0) {
            if (const auto edit = pad_.keyPress(txt_->toPlainText().toStdString(), code, stamp_)) {
                QTextCursor all(txt_->document());
                all.beginEditBlock();
                all.select(QTextCursor::Document);
                all.insertText(QString::fromStdString(edit->text));
                all.endEditBlock();
                QTextCursor caret = txt_->textCursor();
                caret.setPosition(
                    static_cast<int>(QString::fromUtf8(edit->text.data(), static_cast<qsizetype>(edit->caret)).size()));
                txt_->setTextCursor(caret);
            }
        }
    }
    return Form::eventFilter(watched, event);
}

TForm5::TForm5(UiBridge& bridge) : Form(bridge, ctl::Form5, "Dig foreign players !")
{
    makeToolWindow(203, 260);
    addLabel(ctl::Form5Label1, "Players from other countries except  ", 8, 16);
    addLabel(ctl::Form5Label2, "<country code>           ", 8, 32);
    addMemo(ctl::Form5Memo1, {8, 56, 185, 161});
    addButton(ctl::Form5Button1, "Save and close! ", {8, 224, 185, 25});
}

ChartImage::ChartImage(QWidget* parent) : QWidget(parent), image_(chart::kWidth, chart::kHeight, QImage::Format_RGB32)
{
    // White until the first drawing.
    image_.fill(Qt::white);
}

void ChartImage::setItems(const QStringList& ops)
{
    const int stride = static_cast<int>(image_.bytesPerLine() / 4);
    for (const QString& text : ops) {
        const auto op = chart::decodeOp(text.toStdString());
        if (!op)
            continue;
        chart::paintOp(reinterpret_cast<std::uint32_t*>(image_.bits()), image_.width(), image_.height(), stride, *op);
        if (op->kind != chart::Op::Kind::Text || op->text.empty())
            continue;
        // The letters over the white of their clip rectangle, in the
        // window's font, from the top-left corner given.
        QPainter painter(&image_);
        painter.setClipRect(QRect(QPoint(op->x1, op->y1), QPoint(op->x2 - 1, op->y2 - 1)));
        painter.setFont(font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(op->x, op->y, chart::kWidth, chart::kHeight), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(op->text));
    }
    update();
}

void ChartImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

TForm6::TForm6(UiBridge& bridge) : Form(bridge, ctl::Form6, "Server Statistics ")
{
    makeToolWindow(902, 494);
    // The chart's image: the engine sends each drawing as its operations.
    place(ctl::img, new ChartImage(this), {24, 32, 857, 409}, UiBridge::Wiring::UpdatesOnly);
    addLabel(ctl::Form6Label1, "Player", 24, 16);
    addLabel(ctl::Form6Label2, "Time", 24, 440);
    addButton(ctl::Form6Button2, "Refresh", {24, 464, 75, 25});
    addButton(ctl::Form6Button1, " Close ", {808, 464, 75, 25});
}

Windows::Windows(UiBridge& bridge)
    : form1(std::make_unique<TForm1>(bridge)), form2(std::make_unique<TForm2>(bridge)),
      form3(std::make_unique<TForm3>(bridge)), form4(std::make_unique<TForm4>(bridge)),
      form5(std::make_unique<TForm5>(bridge)), form6(std::make_unique<TForm6>(bridge))
{
    // The secondary windows open in the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        for (QWidget* form :
             std::initializer_list<QWidget*>{form2.get(), form3.get(), form4.get(), form5.get(), form6.get()})
            form->move(area.left() + std::max(0, (area.width() - form->width()) / 2),
                       area.top() + std::max(0, (area.height() - form->height()) / 2));
    }
}

Windows::~Windows() = default;

} // namespace vardomir::gui
