/*
 * Gives Qt's accessibility layer two interfaces through a factory installed once: one for
 * non-editable combo boxes that carry an accessible name, and one for push buttons with a direct
 * QMenu child. Qt asks the factory when it builds an object's interface; a null answer leaves Qt's
 * own interface in place. Both build on QAccessibleWidget, changing only name, value, state,
 * children and actions.
 */
#include "gui/accessible_widgets.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>

namespace lumio::gui {
namespace {

// A list box named by its caption; its entry is its value and its (read-only) text.
class NamedListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedListAccessible(QComboBox* list)
        : QAccessibleWidget(list, QAccessible::ComboBox) {}

    // Hands out this object as the text interface, so assistive tools read the current entry as
    // text; every other interface type goes to the base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Value) {
            return List()->currentText();
        }
        return QAccessibleWidget::text(which);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        // Expanded and collapsed follow whether the drop-down view is shown, so they change as the
        // list opens and closes.
        state.expanded = List()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    // The drop-down list, as Qt's own combo box gives it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        // The only child is the drop-down view; any other index gives null, and indexOfChild
        // answers -1 for anything but the view.
        return index == 0 ? QAccessible::queryAccessibleInterface(List()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == List()->view() ? 0 : -1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            // Both actions toggle: an open list is closed, a closed one opened.
            List()->view()->isVisible() ? List()->hidePopup() : List()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    // QAccessibleTextInterface: the entry, read-only, no caret or selection.
    QString text(int startOffset, int endOffset) const override {
        const QString entry = List()->currentText();
        // A negative end means the entry's end: for "Video", start 1 and end -1 give mid(1, 4),
        // "ideo"; an end before the start gives an empty string.
        const int end = endOffset < 0 ? static_cast<int>(entry.size()) : endOffset;
        return entry.mid(startOffset, std::max(0, end - startOffset));
    }
    int characterCount() const override { return static_cast<int>(List()->currentText().size()); }
    // No selection and no caret: the entry cannot be edited, so offsets are always 0 and the
    // setters do nothing.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return QString();
    }

private:
    QComboBox* List() const { return static_cast<QComboBox*>(widget()); }
};

// A button that pops up its menu; the menu is its child in the tree.
class MenuButtonAccessible : public QAccessibleWidget {
public:
    MenuButtonAccessible(QPushButton* button, QMenu* menu)
        : QAccessibleWidget(button, QAccessible::ButtonMenu), menu_(menu) {}

    QString text(QAccessible::Text which) const override {
        // Without an accessible name, the button's text is the name with its '&' mnemonic marks
        // removed: "&Save" becomes "Save".
        if (which == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return Button()->text().remove(QLatin1Char('&'));
        }
        return QAccessibleWidget::text(which);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expanded = menu_->isVisible();
        return state;
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(menu_) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == menu_ ? 0 : -1;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Pressing and showing the menu both click the button.
        if (action == pressAction() || action == showMenuAction()) {
            Button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QPushButton* Button() const { return static_cast<QPushButton*>(widget()); }
    QMenu* menu_;
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    // Non-widgets are refused first, so the casts below only see widgets; the class name argument
    // is not used.
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (auto* list = qobject_cast<QComboBox*>(object);
        list != nullptr && !list->isEditable() && !list->accessibleName().isEmpty()) {
        return new NamedListAccessible(list);
    }
    if (auto* button = qobject_cast<QPushButton*>(object)) {
        // Only a direct child menu counts; a menu further down the tree leaves the button with
        // Qt's own interface.
        if (auto* menu = button->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
            return new MenuButtonAccessible(button, menu);
        }
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
    // A function-local static is initialised once, so the factory is installed on the first call
    // and later calls do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace lumio::gui
