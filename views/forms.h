#pragma once

#include <memory>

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

// The admins' notes window.
class TForm4 : public Form {
    Q_OBJECT
public:
    explicit TForm4(UiBridge& bridge);
};

// The allowed countries of the foreign player filter.
class TForm5 : public Form {
    Q_OBJECT
public:
    explicit TForm5(UiBridge& bridge);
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
