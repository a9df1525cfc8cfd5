// The check-box tree widget: mouse and keys reach the tick logic, the rows
// follow the model, the notifications arrive as signals, tooltips appear
// only for cut-off text.
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "controls/gui/xhtml_tree.h"

using namespace quillmere::controls;

namespace {

// A tree of a top item with two children, the first with one child, shown
// in a fixed-size window.
struct Fixture {
  // The tree's object name "1009" is what later comes back as the control ID in the click
  // notification, and smart checking is what makes a tick spread to children and leave the parent
  // tri-state.
  Fixture() {
    tree.setObjectName("1009");
    tree.resize(200, 160);
    tree.SetSmartCheck(true);
    top = tree.AddItem({.text = "Top"});
    a = tree.AddItem({.parent = top, .text = "A"});
    a1 = tree.AddItem({.parent = a, .text = "A1"});
    b = tree.AddItem({.parent = top, .text = "B"});
    // Only Top is opened, so Top, A and B have rows on screen while A1 stays hidden until a test
    // expands A.
    tree.ExpandItem(top, ExpandAction::kExpand);
    tree.show();
    // The tests click at computed row positions, which mean nothing until the window is actually
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
  }
  QPoint BoxCentre(TreeItem item) const { return tree.CheckBoxRect(item).center(); }
  QPoint LabelPoint(TreeItem item) const {
    // The point sits past the state image plus 8 pixels and 4 pixels down the row, so a click
    // there lands on the text, not the box; with a 16-pixel image that is 24 pixels in from the
    // row's left.
    return tree.visualItemRect(tree.QtItem(item)).topLeft() + QPoint(tree.ImageSize() + 8, 4);
  }

  CXHtmlTree tree;
  // Each handle stays kNoItem until the constructor adds the items.
  TreeItem top = kNoItem, a = kNoItem, a1 = kNoItem, b = kNoItem;
};

}  // namespace

class XHtmlTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void rowsFollowTheModel() {
    Fixture f;
    QCOMPARE(f.tree.topLevelItemCount(), 1);
    QTreeWidgetItem* top = f.tree.QtItem(f.top);
    QCOMPARE(top->childCount(), 2);
    QCOMPARE(top->child(0)->text(0), QString("A"));
    QCOMPARE(top->child(1)->text(0), QString("B"));
    QVERIFY(top->isExpanded());
    QCOMPARE(f.tree.ItemOf(top->child(0)->child(0)), f.a1);
    // An item put first among existing siblings lands first on screen too.
    const TreeItem z = f.tree.AddItem({.parent = f.top, .insertAfter = kInsertFirst, .text = "Z"});
    // Qt's child order must follow the model's insert position, not the order of the AddItem
    // calls.
    QCOMPARE(f.tree.ItemOf(top->child(0)), z);
  }

  void clickOnTheBoxTicksSelectsAndSignals() {
    Fixture f;
    QSignalSpy clicked(&f.tree, &CXHtmlTree::checkboxClicked);
    QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, f.BoxCentre(f.a));
    QVERIFY(f.tree.IsItemChecked(f.a));
    QVERIFY(f.tree.IsItemChecked(f.a1));
    // The pointer is still over A after the click, so its image is the ticked one plus the hover
    // offset; Top, with A ticked and B not, shows the tri-state image.
    QCOMPARE(f.tree.Model().GetStateImage(f.a), kStateTicked + kStateHoverOffset);
    QCOMPARE(f.tree.Model().GetStateImage(f.top), kStateTriState);
    QCOMPARE(f.tree.SelectedItem(), f.a);
    QCOMPARE(clicked.size(), 1);
    const auto data = clicked[0][0].value<TreeNotifyData>();
    QCOMPARE(data.controlId, 1009);
    QCOMPARE(data.item, f.a);
    QCOMPARE(data.tree, static_cast<QWidget*>(&f.tree));
    // The second argument of the signal is 1 after this click.
    QCOMPARE(clicked[0][1].toInt(), 1);
    // Leaving the tree drops the hover look.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&f.tree, &leave);
    QCOMPARE(f.tree.Model().GetStateImage(f.a), kStateTicked);
  }

  void clickOnTheLabelOnlySelects() {
    Fixture f;
    QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, f.LabelPoint(f.b));
    QCOMPARE(f.tree.SelectedItem(), f.b);
    QVERIFY(!f.tree.IsItemChecked(f.b));
    // A press on empty space keeps the selection.
    QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, QPoint(100, 150));
    QCOMPARE(f.tree.SelectedItem(), f.b);
  }

  void spaceTogglesTheSelectedItem() {
    Fixture f;
    QSignalSpy clicked(&f.tree, &CXHtmlTree::checkboxClicked);
    // With no selection, Space has no item to toggle and emits nothing.
    QTest::keyClick(&f.tree, Qt::Key_Space);  // nothing selected yet
    QCOMPARE(clicked.size(), 0);
    f.tree.SelectEnabledItem(f.top);
    // Space on Top toggles its whole subtree through smart checking, so B is ticked even though B
    // itself was never selected.
    QTest::keyClick(&f.tree, Qt::Key_Space);
    QVERIFY(f.tree.IsItemChecked(f.b));
    QTest::keyClick(&f.tree, Qt::Key_Space);
    QVERIFY(!f.tree.IsItemChecked(f.b));
    QCOMPARE(clicked.size(), 2);
  }

  void keysExpandCollapseAndMove() {
    Fixture f;
    QSignalSpy expanded(&f.tree, &CXHtmlTree::itemExpandedNotify);
    f.tree.SelectEnabledItem(f.a);
    QTest::keyClick(&f.tree, Qt::Key_Right);
    QVERIFY(f.tree.QtItem(f.a)->isExpanded());
    QVERIFY(f.tree.Model().FindRecord(f.a)->expanded);
    // Down reaches A1 only because the Right key just made it visible.
    QTest::keyClick(&f.tree, Qt::Key_Down);
    QCOMPARE(f.tree.SelectedItem(), f.a1);
    QTest::keyClick(&f.tree, Qt::Key_Up);
    QCOMPARE(f.tree.SelectedItem(), f.a);
    QTest::keyClick(&f.tree, Qt::Key_Minus, Qt::KeypadModifier);
    QVERIFY(!f.tree.QtItem(f.a)->isExpanded());
    QTest::keyClick(&f.tree, Qt::Key_Plus, Qt::KeypadModifier);
    QVERIFY(f.tree.QtItem(f.a)->isExpanded());
    // Right, keypad minus and keypad plus each notify once; the last one carries 1 because it
    // opened A.
    QCOMPARE(expanded.size(), 3);
    QCOMPARE(expanded[2][1].toInt(), 1);
    // Keypad multiply opens everything below the selection.
    f.tree.ExpandItem(f.top, ExpandAction::kCollapse);
    f.tree.ExpandItem(f.a, ExpandAction::kCollapse);
    f.tree.SelectEnabledItem(f.top);
    QTest::keyClick(&f.tree, Qt::Key_Asterisk, Qt::KeypadModifier);
    QVERIFY(f.tree.QtItem(f.top)->isExpanded());
    QVERIFY(f.tree.QtItem(f.a)->isExpanded());
  }

  void doubleClickTogglesAParent() {
    Fixture f;
    QSignalSpy expanded(&f.tree, &CXHtmlTree::itemExpandedNotify);
    // Top starts expanded, so the double-click on its label closes it and notifies with 0.
    QTest::mouseDClick(f.tree.viewport(), Qt::LeftButton, {}, f.LabelPoint(f.top));
    QVERIFY(!f.tree.QtItem(f.top)->isExpanded());
    QVERIFY(!f.tree.Model().FindRecord(f.top)->expanded);
    QCOMPARE(expanded.size(), 1);
    QCOMPARE(expanded[0][1].toInt(), 0);
  }

  // A double-click on a leaf's box as the window system delivers it (press,
  // release, double-click, release) toggles the box once, with one signal.
  void doubleClickOnALeafBoxTogglesItOnce() {
    Fixture f;
    QSignalSpy clicked(&f.tree, &CXHtmlTree::checkboxClicked);
    const QPoint at = f.BoxCentre(f.b);
    QTest::mousePress(f.tree.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(f.tree.viewport(), Qt::LeftButton, {}, at);
    const QPointF global = f.tree.viewport()->mapToGlobal(QPointF(at));
    // The double-click event is built by hand to reproduce the press, release, double-click,
    // release order described above.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(f.tree.viewport(), &doubleClick);
    QTest::mouseRelease(f.tree.viewport(), Qt::LeftButton, {}, at);
    QVERIFY(f.tree.IsItemChecked(f.b));
    QCOMPARE(clicked.size(), 1);
  }

  // The expand button is handled by Qt; the record follows it, so a
  // double-click afterwards opens the item again instead of doing nothing.
  void expandButtonKeepsTheRecordInStep() {
    Fixture f;
    // collapseItem is QTreeWidget's own call and bypasses ExpandItem; the test checks that the
    // model record still changes.
    f.tree.collapseItem(f.tree.QtItem(f.top));
    QVERIFY(!f.tree.Model().FindRecord(f.top)->expanded);
    QTest::mouseDClick(f.tree.viewport(), Qt::LeftButton, {}, f.LabelPoint(f.top));
    QVERIFY(f.tree.QtItem(f.top)->isExpanded());
  }

  void tooltipOnlyForCutOffText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::newRow("fits") << "Inbox" << "";
    const QString longText = QString("Projects and their many archived sub folders ").repeated(3);
    // A text three times this long cannot fit 200 pixels, and the tip expected for it is its first
    // 78 characters.
    QTest::newRow("cut off") << longText << longText.left(78);
  }
  void tooltipOnlyForCutOffText() {
    QFETCH(QString, text);
    QFETCH(QString, tip);
    Fixture f;
    const TreeItem item = f.tree.AddItem({.parent = f.top, .text = text.toStdString()});
    // Painting records where each row's text ends, which the bold test below shows through
    // textRightEdge.
    f.tree.viewport()->repaint();
    const QPoint on = f.LabelPoint(item);
    QCOMPARE(f.tree.TooltipTextAt(on), tip);
    QSignalSpy display(&f.tree, &CXHtmlTree::displayTooltip);
    QHelpEvent help(QEvent::ToolTip, on, f.tree.viewport()->mapToGlobal(on));
    QApplication::sendEvent(f.tree.viewport(), &help);
    // The displayTooltip signal fires only when there is a tip to show.
    QCOMPARE(display.size(), tip.isEmpty() ? 0 : 1);
  }

  void boldItemsDrawWiderText() {
    Fixture f;
    f.tree.viewport()->repaint();
    // textRightEdge is filled in only by painting, hence the repaint before each read.
    const int plain = f.tree.Model().FindRecord(f.b)->textRightEdge;
    f.tree.Model().SetItemBold(f.b, true);
    f.tree.viewport()->repaint();
    QVERIFY(f.tree.Model().FindRecord(f.b)->textRightEdge > plain);
  }

  void resetRemovesItemsAndRebuildsImages() {
    Fixture f;
    QSignalSpy expanded(&f.tree, &CXHtmlTree::itemExpandedNotify);
    f.tree.SetCheckBoxes(false);
    // Turning check boxes off empties the image list; the reset below has to rebuild all
    // kCheckBoxCells images.
    QCOMPARE(f.tree.CheckBoxImages().Count(), 0);
    f.tree.ResetTree();
    QCOMPARE(f.tree.topLevelItemCount(), 0);
    QCOMPARE(f.tree.CheckBoxImages().Count(), kCheckBoxCells);
    QVERIFY(!f.tree.Model().Options().smartCheck);
    // Unlike RemoveAllItems, ResetTree removes the items without any expand notification, and it
    // also clears smart checking.
    QCOMPARE(expanded.size(), 0);
  }

  void removeAllItemsCollapsesFirst() {
    Fixture f;
    QSignalSpy expanded(&f.tree, &CXHtmlTree::itemExpandedNotify);
    f.tree.RemoveAllItems();
    QCOMPARE(f.tree.topLevelItemCount(), 0);
    // The expanded Top is collapsed before removal, which gives exactly one notification carrying
    // 0.
    QCOMPARE(expanded.size(), 1);
    QCOMPARE(expanded[0][1].toInt(), 0);
  }

  void tooltipWidthFollowsTheTree() {
    CXHtmlTree alone;
    alone.resize(100, 100);
    // A tree with no parent gets 200 here; inside a 600-wide parent it gets 300 whether it is 100
    // or 400 wide.
    QCOMPARE(alone.TooltipMaxWidth(), 200);
    QWidget parent;
    parent.resize(600, 400);
    // The parent widget owns this tree and deletes it when the test returns.
    auto* inside = new CXHtmlTree(&parent);
    inside->resize(100, 100);
    QCOMPARE(inside->TooltipMaxWidth(), 300);
    inside->resize(400, 100);
    QCOMPARE(inside->TooltipMaxWidth(), 300);
  }
};

// QTEST_MAIN runs every private slot as a test; the moc include is needed because the Q_OBJECT
// class lives in this .cpp file.
QTEST_MAIN(XHtmlTreeTest)
#include "xhtml_tree_test.moc"
