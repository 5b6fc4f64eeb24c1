#pragma once

#include <functional>

#include <QColor>
#include <QTableWidget>
#include <QTextEdit>

class QMenu;

namespace vardomir::gui {

// A rich-text output pane (the event log, the records). Lines are appended
// in a colour of their own; text the operator types or pastes always takes
// the pane's insertion colour, which is black.
class RichPane : public QTextEdit {
    Q_OBJECT
public:
    explicit RichPane(QWidget* parent = nullptr);

    // Adds one line at the end in color. A view that showed the last line
    // keeps following the end.
    void appendLine(const QString& text, const QColor& color);
    QColor insertionColor() const { return insertionColor_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void useInsertionColor();

    QColor insertionColor_ = Qt::black;
};

// A team table: a grid of 15 rows whose first row is the fixed header, shown
// as the table's header. Rows are numbered as the engine numbers them, the
// header being row 0.
class TeamTable : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 15;
    static constexpr int kColumns = 6;
    static constexpr int kRowHeight = 16;

    explicit TeamTable(QWidget* parent = nullptr);

    // The menu that a right click on a row pops up (shared by both tables).
    // Its entries name the selected row's player, which the selection sets:
    // with a gate, the menu opens through it, once the selection has done so;
    // without one, at once.
    using MenuGate = std::function<void(std::function<void()> open)>;
    void setRowMenu(QMenu* menu, MenuGate gate = {})
    {
        rowMenu_ = menu;
        menuGate_ = std::move(gate);
    }

    // Text of a cell; row 0 is the header.
    QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString& text);

signals:
    // The operator selected a cell (by mouse, keyboard or right click).
    void cellSelected(int row, int column);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* rowMenu_ = nullptr;
    MenuGate menuGate_;
};

} // namespace vardomir::gui
