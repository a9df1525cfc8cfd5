/*
 * Shows a TickTree model (m_tree) in a single-column QTreeWidget. The model calls back as
 * listener: ItemInserted, TextChanged and AllItemsRemoved build and clear the mirroring
 * QTreeWidgetItems, kept by model id in m_qtItems, with the id also stored under kItemRole.
 * XHtmlTreeDelegate paints each row from the model and records where its text ends, which
 * TooltipTextAt then reads. Clicks and keys go to the model first and reach QTreeWidget only when
 * the model does not take them. Expansions made by Qt's own button are sent back through
 * SyncExpanded, and m_platformExpanding keeps the model's own expansions from echoing back to it.
 */
#include "controls/gui/xhtml_tree.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace quillmere::controls {

// The role under which each QTreeWidgetItem holds its model item id.
constexpr int kItemRole = Qt::UserRole + 1;
// Pixels between the box, the image and the text; paint, sizeHint and RowWidth use it alike.
constexpr int kGap = 2;

// Paints one row: the check box from the strip, the item's image, and the
// text, bold where the record says so, the highlight only behind the text.
class XHtmlTreeDelegate : public QStyledItemDelegate {
 public:
  explicit XHtmlTreeDelegate(CXHtmlTree* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TreeItem item = index.data(kItemRole).toInt();
    TickTree& model = m_tree->m_tree;
    // May be null for a row without a record; it is then drawn as plain, not bold, text.
    XHTMLTREEDATA* record = model.FindRecord(item);
    const CXHtmlTree::Colours& colours = m_tree->m_colours;
    const QRect row = option.rect;
    painter->save();
    // The whole row is filled first, so Qt's own selection or background never shows through.
    painter->fillRect(row, colours.background);

    int x = row.left();
    const int size = m_tree->m_imageSize;
    // The box column is taken even when the state has no box, so texts at one depth line up.
    if (model.Options().checkBoxes) {
      const int state = model.GetStateImage(item);
      const QPixmap& box = m_tree->m_checkBoxImages.Pixmap(state);
      if (state != kStateNoBox && !box.isNull())
        painter->drawPixmap(x, row.top() + (row.height() - size) / 2, box);
      x += size;
    }
    const ImageList* images = m_tree->m_normalImages;
    if (images && model.Options().hasImages) {
      const int image = model.GetItemImage(item);
      // With kNoImage no gap or image width is added, so the text moves left into that place.
      if (image == kNoImage) {
        // no image of its own: the text starts where the image would be
      } else {
        x += kGap;
        painter->drawPixmap(x, row.top() + (row.height() - images->Height()) / 2, images->Pixmap(image));
        x += images->Width();
      }
    }
    x += kGap + 1;

    QFont font = option.font;
    font.setWeight(record && record->bold ? QFont::Bold : QFont::Normal);
    painter->setFont(font);
    const QString text = QString::fromStdString(model.GetItemText(item));
    // Width clamped at 0 for a row narrower than what precedes the text.
    const QRect area(x, row.top(), std::max(0, row.right() - x + 1), row.height());
    // The measured text rectangle, so the highlight below covers the text alone, as ReadColours
    // expects.
    QRect measured = painter->boundingRect(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) painter->fillRect(measured.adjusted(-1, 0, 1, 0), colours.highlight);
    painter->setPen(selected ? colours.highlightText : colours.text);
    // Clipped to the row, so a long text never runs into the next column.
    painter->setClipRect(area);
    painter->drawText(measured, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    // Stored on each paint; TooltipTextAt relies on the latest paint for where the text ends.
    if (record) record->textRightEdge = measured.right() + 1;
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TreeItem item = index.data(kItemRole).toInt();
    const TickTree& model = m_tree->m_tree;
    const XHTMLTREEDATA* record = model.FindRecord(item);
    QFont font = option.font;
    font.setWeight(record && record->bold ? QFont::Bold : QFont::Normal);
    const QFontMetrics metrics(font);
    // Follows paint: box, gap and one pixel, plus 4 spare. The image width is counted whenever a
    // list is set, even for items without an image.
    int width = m_tree->m_imageSize + kGap + 1 + 4;
    if (m_tree->m_normalImages) width += kGap + m_tree->m_normalImages->Width();
    width += metrics.horizontalAdvance(QString::fromStdString(model.GetItemText(item)));
    // E.g. a 16-pixel box and a 13-pixel font give a row 18 pixels high.
    return {width, std::max(m_tree->m_imageSize, metrics.height()) + 2};
  }

 private:
  CXHtmlTree* m_tree;
};

CXHtmlTree::CXHtmlTree(QWidget* parent) : QTreeWidget(parent) {
  // Lets TreeNotifyData travel in the widget's signals.
  qRegisterMetaType<TreeNotifyData>();
  setHeaderHidden(true);
  setColumnCount(1);
  setUniformRowHeights(true);
  // Double-clicks are handled in mouseDoubleClickEvent through the model instead.
  setExpandsOnDoubleClick(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  header()->setStretchLastSection(false);
  // A fixed section that only WidenColumn resizes, so long rows scroll sideways.
  header()->setSectionResizeMode(0, QHeaderView::Fixed);
  setItemDelegate(new XHtmlTreeDelegate(this));
  // Mouse tracking lets the widget receive pointer moves even with no button held.
  setMouseTracking(true);
  m_theme.style = style();
  m_tree.SetListener(this);
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { SyncExpanded(i, true); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) { SyncExpanded(i, false); });
  ResetTree();
}

CXHtmlTree::~CXHtmlTree() {
  // Detached first, so the model cannot call back into a widget being destroyed.
  m_tree.SetListener(nullptr);
  delete m_tooltip;
}

void CXHtmlTree::ReadColours() {
  const QPalette system = QApplication::palette(this);
  m_colours.background = system.color(QPalette::Active, QPalette::Base);
  m_colours.text = system.color(QPalette::Active, QPalette::Text);
  m_colours.grayText = system.color(QPalette::Disabled, QPalette::Text);
  m_colours.highlight = system.color(QPalette::Active, QPalette::Highlight);
  m_colours.highlightText = system.color(QPalette::Active, QPalette::HighlightedText);
  // The tree paints the highlight behind the text alone, so the view's own
  // selection panel across the row is made invisible.
  QPalette own = system;
  // Transparent in every group, so the row panel stays hidden even when the view loses focus.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    own.setColor(group, QPalette::Highlight, Qt::transparent);
  setPalette(own);
}

void CXHtmlTree::RebuildCheckBoxImages() {
  // Always cleared; rebuilt only while check boxes are on, at the current image size and
  // background.
  m_checkBoxImages.Destroy();
  if (m_tree.Options().checkBoxes)
    BuildCheckBoxImages(this, m_checkBoxImages, m_imageSize, m_colours.background, m_theme);
}

void CXHtmlTree::ResetTree() {
  // The tick logic removes every item while busy: nothing is sent.
  m_tree.ResetTree();
  m_hoverItem = kNoItem;
  delete m_tooltip;
  m_tooltip = nullptr;
  m_checkBoxImages.Destroy();
  // Back to the defaults: clicking a box also selects its row, tooltips on, 16-pixel images.
  m_checkSelects = true;
  m_toolTips = true;
  m_imageSize = 16;
  ReadColours();
  // m_toolTips was just set, so a fresh tooltip object is always made here.
  if (m_toolTips) {
    m_tooltip = new QObject;
    m_tooltip->setObjectName("tooltip");
  }
  // The next paint recounts the tooltip rows and emits initTooltip.
  m_tooltipToolsStale = true;
  RebuildCheckBoxImages();
  viewport()->update();
}

void CXHtmlTree::RemoveAllItems() {
  m_hoverItem = kNoItem;
  // The selection and the sideways scroll are moved back before the model drops its items.
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
  horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
  m_tree.RemoveAllItems();
}

void CXHtmlTree::SetCheckBoxes(bool on) {
  m_tree.Options().checkBoxes = on;
  RebuildCheckBoxImages();
  viewport()->update();
}

void CXHtmlTree::SetNormalImageList(const ImageList* list) {
  m_normalImages = list;
  viewport()->update();
}

TreeItem CXHtmlTree::ItemOf(const QTreeWidgetItem* qtItem) const {
  return qtItem ? qtItem->data(0, kItemRole).toInt() : kNoItem;
}

TreeItem CXHtmlTree::SelectedItem() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? kNoItem : ItemOf(selected.front());
}

void CXHtmlTree::SelectEnabledItem(TreeItem item) {
  // Already selected: nothing is done. A row without a Qt item or a model record is never
  // selected.
  if (item == SelectedItem()) return;
  QTreeWidgetItem* qtItem = QtItem(item);
  if (!qtItem || !m_tree.FindRecord(item)) return;
  setCurrentItem(qtItem);
  qtItem->setSelected(true);
}

TreeNotifyData CXHtmlTree::NotifyData(TreeItem item) const {
  // The control id is the object name read as a number; QString::toInt gives 0 for a name that is
  // not one.
  return TreeNotifyData{const_cast<CXHtmlTree*>(this), objectName().toInt(), item};
}

QRect CXHtmlTree::CheckBoxRect(TreeItem item) const {
  QTreeWidgetItem* qtItem = QtItem(item);
  if (!qtItem || !m_tree.Options().checkBoxes) return {};
  const QRect row = visualItemRect(qtItem);
  if (!row.isValid()) return {};
  // A square of m_imageSize at the row's left, centred vertically, where paint draws the box.
  return {row.left(), row.top() + (row.height() - m_imageSize) / 2, m_imageSize, m_imageSize};
}

// E.g. a width of 400 gives 300. A width of 200 gives 150, below 200, so half the parent's width
// is used instead, or 200 without a parent.
int CXHtmlTree::TooltipMaxWidth() const {
  const int threeQuarters = width() * 3 / 4;
  if (threeQuarters >= 200) return threeQuarters;
  if (parentWidget()) return parentWidget()->width() / 2;
  return 200;
}

QString CXHtmlTree::TooltipTextAt(const QPoint& point) const {
  QTreeWidgetItem* qtItem = itemAt(point);
  const TreeItem item = ItemOf(qtItem);
  const XHTMLTREEDATA* record = m_tree.FindRecord(item);
  if (!record) return {};
  // On the box, the image or the label: from the row's left to the end of
  // the drawn text.
  const QRect row = visualItemRect(qtItem);
  if (point.x() < row.left() || point.x() > record->textRightEdge) return {};
  // A tooltip only when the drawn text ends past the viewport's right edge, less 3 pixels, i.e.
  // when it is cut off.
  if (record->textRightEdge <= viewport()->width() - 3) return {};
  return QString::fromStdString(m_tree.GetItemText(item)).left(kTooltipTextLimit);
}

void CXHtmlTree::ClearHover() {
  // Puts back the normal state image; IsItem guards against an item removed since it was hovered.
  if (m_hoverItem != kNoItem && m_tree.IsItem(m_hoverItem))
    m_tree.SetStateImage(m_hoverItem, m_tree.StateImageOf(m_hoverItem));
  m_hoverItem = kNoItem;
}

void CXHtmlTree::mousePressEvent(QMouseEvent* event) {
  // Other buttons keep Qt's own handling.
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
    QTreeWidget::mousePressEvent(event);
    return;
  }
  const QPoint point = event->position().toPoint();
  QTreeWidgetItem* qtItem = itemAt(point);
  if (!qtItem) {
    // Empty space: the selection stays.
    setFocus(Qt::MouseFocusReason);
    return;
  }
  const TreeItem item = ItemOf(qtItem);
  const QRect row = visualItemRect(qtItem);
  if (point.x() < row.left()) {
    // The indent and the expand button: the platform opens or closes it.
    QTreeWidget::mousePressEvent(event);
    return;
  }
  // Only the left button toggles a box; a right click on it just selects the row.
  if (event->button() == Qt::LeftButton && CheckBoxRect(item).contains(point)) {
    if (const XHTMLTREEDATA* record = m_tree.FindRecord(item)) {
      ClearHover();
      m_tree.SetItemCheck(item, !record->ticked);
      if (m_checkSelects) SelectEnabledItem(item);
      // The hover image is shown at once, as the pointer is still over the box.
      m_tree.SetStateImage(item, m_tree.StateImageOf(item) + kStateHoverOffset);
      m_hoverItem = item;
    }
    // Returning without Qt's handler keeps it from changing the selection a second time.
    return;
  }
  // The rest of the row also skips Qt's handler, so selection goes only through SelectEnabledItem.
  SelectEnabledItem(item);
}

void CXHtmlTree::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  QTreeWidgetItem* qtItem = itemAt(point);
  const TreeItem item = ItemOf(qtItem);
  // A row with children anywhere, the indent included, is expanded or collapsed through the model,
  // which keeps the record in step.
  if (qtItem && qtItem->childCount() > 0 && m_tree.FindRecord(item)) {
    m_tree.ExpandItem(item, ExpandAction::kToggle);
    return;
  }
  // The press that began the double-click has toggled the box; the view
  // would take the double-click for a second press and toggle it back.
  if (qtItem && event->button() == Qt::LeftButton && m_tree.FindRecord(item) && point.x() >= visualItemRect(qtItem).left() &&
      CheckBoxRect(item).contains(point))
    return;
  QTreeWidget::mouseDoubleClickEvent(event);
}

void CXHtmlTree::keyPressEvent(QKeyEvent* event) {
  const TreeItem selected = SelectedItem();
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  switch (event->key()) {
    case Qt::Key_Space:
      if (m_tree.KeySpace(selected)) {
        ClearHover();
        return;
      }
      break;
    case Qt::Key_Right:
      if (m_tree.KeyRight(selected)) return;
      break;
    case Qt::Key_Left:
      if (m_tree.KeyLeft(selected)) return;
      break;
    case Qt::Key_Down:
    case Qt::Key_Up: {
      // Starts from the selected row, else from Qt's current item. With neither, Down and Up both
      // go to the first top-level row.
      QTreeWidgetItem* from = QtItem(selected) ? QtItem(selected) : currentItem();
      QTreeWidgetItem* to = nullptr;
      if (from) to = event->key() == Qt::Key_Down ? itemBelow(from) : itemAbove(from);
      else if (topLevelItemCount() > 0) to = topLevelItem(0);
      // A row without a record is not selected; the key falls through to Qt.
      if (to && m_tree.FindRecord(ItemOf(to))) {
        SelectEnabledItem(ItemOf(to));
        scrollToItem(to);
        return;
      }
      break;
    }
    case Qt::Key_Asterisk:
      // Only the keypad keys; '*', '+' and '-' on the main keyboard go to Qt.
      if (keypad && selected != kNoItem) {
        m_tree.ExpandBranch(selected);
        scrollToItem(QtItem(selected));
        // Expanding a whole branch can widen the view; the scroll goes back to the left edge.
        horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
        return;
      }
      break;
    case Qt::Key_Plus:
      if (keypad && selected != kNoItem) {
        m_tree.ExpandItem(selected, ExpandAction::kExpand);
        return;
      }
      break;
    case Qt::Key_Minus:
      if (keypad && selected != kNoItem) {
        m_tree.ExpandItem(selected, ExpandAction::kCollapse);
        return;
      }
      break;
    default:
      break;
  }
  QTreeWidget::keyPressEvent(event);
}

void CXHtmlTree::leaveEvent(QEvent* event) {
  ClearHover();
  QTreeWidget::leaveEvent(event);
}

void CXHtmlTree::paintEvent(QPaintEvent* event) {
  // Without an image list the model is told there are no images, so nothing is drawn for them.
  if (!m_normalImages) m_tree.Options().hasImages = false;
  // The viewport is filled first, so the space below the last row matches the rows' background.
  QPainter(viewport()).fillRect(viewport()->rect(), m_colours.background);
  QTreeWidget::paintEvent(event);
  if (m_toolTips && m_tooltipToolsStale) {
    m_tooltipToolsStale = false;
    // Falls back to image size plus 2 when row 0 has no height, and never goes below 1. E.g. a
    // 180-pixel viewport with 18-pixel rows gives 11 tools.
    const int rowHeight = std::max(1, sizeHintForRow(0) > 0 ? sizeHintForRow(0) : m_imageSize + 2);
    m_tooltipTools = viewport()->height() / rowHeight + 1;
    emit initTooltip(NotifyData(kNoItem), m_tooltip);
  }
}

void CXHtmlTree::resizeEvent(QResizeEvent* event) {
  // A new height changes how many rows fit; the next paint recounts them.
  m_tooltipToolsStale = true;
  QTreeWidget::resizeEvent(event);
}

void CXHtmlTree::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange) {
    ReadColours();
    viewport()->update();
  }
  QTreeWidget::changeEvent(event);
}

bool CXHtmlTree::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // With tooltips off the event is consumed, so Qt shows none of its own.
    if (!m_toolTips) return true;
    const QString text = TooltipTextAt(help->pos());
    if (text.isEmpty()) {
      // Hides any tooltip still showing from another row.
      QToolTip::hideText();
      return true;
    }
    bool suppress = false;
    // A receiver connected to displayTooltip can set `suppress` to keep the text from showing.
    emit displayTooltip(NotifyData(ItemOf(itemAt(help->pos()))), m_tooltip, &suppress);
    if (!suppress) QToolTip::showText(help->globalPos(), text, viewport());
    return true;
  }
  return QTreeWidget::viewportEvent(event);
}

void CXHtmlTree::ItemInserted(TreeItem item) {
  const TreeItem parent = m_tree.GetParentItem(item);
  // A parent with no row yet gets no child row either; the item is skipped.
  QTreeWidgetItem* qtParent = parent == kTreeRoot ? invisibleRootItem() : m_qtItems.value(parent, nullptr);
  if (!qtParent) return;
  auto* qtItem = new QTreeWidgetItem;
  qtItem->setData(0, kItemRole, item);
  qtItem->setText(0, QString::fromStdString(m_tree.GetItemText(item)));
  // Every item has its row from the moment it is added, so the row goes
  // just before the row of its next sibling, or last.
  const TreeItem next = m_tree.GetNextSiblingItem(item);
  QTreeWidgetItem* qtNext = next == kNoItem ? nullptr : m_qtItems.value(next, nullptr);
  // Placed before its next sibling's row, so the Qt order follows the model's even for items added
  // in the middle.
  if (qtNext) qtParent->insertChild(qtParent->indexOfChild(qtNext), qtItem);
  else qtParent->addChild(qtItem);
  m_qtItems.insert(item, qtItem);
  WidenColumn(RowWidth(item, qtItem));
}

// The width a row needs: its indent and what the delegate draws.
int CXHtmlTree::RowWidth(TreeItem item, const QTreeWidgetItem* qtItem) const {
  // Top-level rows count as depth 1, one indentation each. E.g. depth 2 at 20 pixels with a
  // 16-pixel box gives 63 before any image and text.
  int depth = 1;
  for (const QTreeWidgetItem* p = qtItem->parent(); p; p = p->parent()) ++depth;
  const XHTMLTREEDATA* record = m_tree.FindRecord(item);
  QFont bold = font();
  bold.setWeight(record && record->bold ? QFont::Bold : QFont::Normal);
  int width = depth * indentation() + m_imageSize + kGap + 1 + 4;
  if (m_normalImages) width += kGap + m_normalImages->Width();
  return width + QFontMetrics(bold).horizontalAdvance(QString::fromStdString(m_tree.GetItemText(item)));
}

// The one column is as wide as the widest row, so that long names scroll
// sideways instead of being cut.
void CXHtmlTree::WidenColumn(int width) {
  // The column only grows; AllItemsRemoved sets the width back to 0.
  if (width <= m_columnWidth) return;
  m_columnWidth = width;
  header()->resizeSection(0, m_columnWidth);
}

void CXHtmlTree::StateImagesChanged() { viewport()->update(); }

void CXHtmlTree::TextChanged(TreeItem item) {
  if (QTreeWidgetItem* qtItem = QtItem(item)) {
    qtItem->setText(0, QString::fromStdString(m_tree.GetItemText(item)));
    WidenColumn(RowWidth(item, qtItem));
    viewport()->update();
  }
}

void CXHtmlTree::PlatformExpand(TreeItem item, ExpandAction action) {
  QTreeWidgetItem* qtItem = QtItem(item);
  if (!qtItem) return;
  // Set around setExpanded, so the itemExpanded and itemCollapsed signals it fires are not passed
  // back to the model by SyncExpanded.
  m_platformExpanding = true;
  switch (action) {
    case ExpandAction::kCollapse: qtItem->setExpanded(false); break;
    case ExpandAction::kExpand: qtItem->setExpanded(true); break;
    case ExpandAction::kToggle: qtItem->setExpanded(!qtItem->isExpanded()); break;
  }
  m_platformExpanding = false;
}

// The expand button is the platform's own; its changes reach the record too,
// so that a later double-click or arrow key starts from what is shown.
void CXHtmlTree::SyncExpanded(QTreeWidgetItem* qtItem, bool expanded) {
  if (m_platformExpanding) return;
  const TreeItem item = ItemOf(qtItem);
  const XHTMLTREEDATA* record = m_tree.FindRecord(item);
  // Only a real change goes to the model, so a state it already has is not applied again.
  if (record && record->expanded != expanded)
    m_tree.ExpandItem(item, expanded ? ExpandAction::kExpand : ExpandAction::kCollapse);
}

void CXHtmlTree::AllItemsRemoved() {
  // Clears the widths, the id map and the hover along with the rows, so the next ItemInserted
  // starts from nothing.
  m_columnWidth = 0;
  m_qtItems.clear();
  m_hoverItem = kNoItem;
  clear();
}

// Passes the model's tick change on as a signal carrying the control id and item.
void CXHtmlTree::CheckboxClicked(TreeItem item, int tick) { emit checkboxClicked(NotifyData(item), tick); }

void CXHtmlTree::ItemExpanded(TreeItem item, int expanded) {
  emit itemExpandedNotify(NotifyData(item), expanded);
}

}  // namespace quillmere::controls
