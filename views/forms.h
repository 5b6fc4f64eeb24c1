#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QStringList>

#include "stats/admin_notes.h"
#include "views/form.h"

class QMenu;

namespace vardomir::gui {

class RichPane;
class TeamTable;

// The main window: header labels, team tables, output panes, the operator's
// console and the buttons.
class TForm1 : public Form {
    Q_OBJECT
public:
    explicit TForm1(UiBridge& bridge);

    RichPane* log() const { return log_; }
    RichPane* records() const { return records_; }
    QPlainTextEdit* cmd() const { return cmd_; }
    TeamTable* tabelkaigi() const { return tabelkaigi_; }
    TeamTable* tabelkaconsp() const { return tabelkaconsp_; }
    QMenu* menu() const { return menu_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Closing is the engine's decision: it saves the settings and asks.
    void closeEvent(QCloseEvent* event) override;

private:
    RichPane* log_ = nullptr;
    RichPane* records_ = nullptr;
    QPlainTextEdit* cmd_ = nullptr;
    TeamTable* tabelkaigi_ = nullptr;
    TeamTable* tabelkaconsp_ = nullptr;
    QMenu* menu_ = nullptr;
    bool shown_ = false;
};

// The settings window.
class TForm2 : public Form {
    Q_OBJECT
public:
    explicit TForm2(UiBridge& bridge);
};

// The weapons window: which weapons each team may buy.
class TForm3 : public Form {
    Q_OBJECT
public:
    explicit TForm3(UiBridge& bridge);
};

// The admins' notes window: every character typed into the notes passes
// the date stamps of two Enters in a row first.
class TForm4 : public Form {
    Q_OBJECT
public:
    explicit TForm4(UiBridge& bridge);
    // How the stamp's date and time are written; by default the local date
    // and time in the system's formats.
    void setStamp(std::function<std::string()> stamp);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* txt_ = nullptr;
    NotesPad pad_;
    std::function<std::string()> stamp_;
};

// The allowed countries of the foreign player filter.
class TForm5 : public Form {
    Q_OBJECT
public:
    explicit TForm5(UiBridge& bridge);
};

// The statistics window's image: each drawing arrives as its operations, one
// line of text each, and is painted over what the image showed.
class ChartImage : public QWidget {
    Q_OBJECT
public:
    explicit ChartImage(QWidget* parent = nullptr);
    const QImage& image() const { return image_; }
    Q_INVOKABLE void setItems(const QStringList& ops);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// The player count chart.
class TForm6 : public Form {
    Q_OBJECT
public:
    explicit TForm6(UiBridge& bridge);
};

// The six windows, created in the order Form1 .. Form6, all hidden.
struct Windows {
    explicit Windows(UiBridge& bridge);
    ~Windows();
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm6> form6;
};

} // namespace vardomir::gui
