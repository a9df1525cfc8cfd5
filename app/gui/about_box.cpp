/*
 * Builds the fixed-size About dialog: a banner image, the title in a bold Arial, three link
 * buttons and an OK button. Each is placed by rectangles that m_units turns into pixels from the
 * page font. Each link keeps its own address. Pressing a link asks the URL opener to open it; when
 * there is no address or opening fails, the prompter shows the link-not-opened message.
 */
#include "app/gui/about_box.h"

#include <QLabel>
#include <QPushButton>

#include "app/app_texts.h"
#include "resources/artwork.h"
#include "resources/resource_table.h"

namespace quillmere::gui {

CQuillmereAboutDlg::CQuillmereAboutDlg(PageContext& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_units(PageFont()), m_dragger(this) {
  // The dialog and its controls carry numeric object names: the template id here, 1027 for the
  // title and 1 for the OK button.
  setObjectName(QString::number(kAboutTemplate));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(PageFont());
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setFixedSize(m_units.Size(263, 166));
  new EnterEscapeFilter(this);

  // Arial, 15 logical units high, weight 600.
  m_titleFont = QFont(QStringLiteral("Arial"));
  m_titleFont.setStyleHint(QFont::SansSerif);
  m_titleFont.setPixelSize(15);
  m_titleFont.setWeight(QFont::DemiBold);

  auto* banner = new QLabel(this);
  const QRect bannerRect = m_units.Rect(0, 0, 263, 52);
  // The image is loaded at the banner's pixel size, so it fills the label exactly.
  banner->setPixmap(resources::LoadPixmap(resources::kAboutBanner, bannerRect.size()));
  banner->setGeometry(bannerRect);

  auto* title = new QLabel(QString::fromUtf8(kApplicationTitle), this);
  title->setObjectName(QStringLiteral("1027"));
  title->setFont(m_titleFont);
  title->setGeometry(m_units.Rect(28, 64, 224, 12));

  // Every link opens the help page shipped with the program.
  const std::string& help = m_context.helpPage;
  AddLink(1031, "Velmora Quillmere help", help, QStringLiteral("Help page"), 89, 82, 14);
  // An empty help address stays empty rather than becoming "#support", so pressing this link shows
  // the no-address message.
  AddLink(1003, "Support", help.empty() ? help : help + "#support", QStringLiteral("Support"), 89, 92, 14);
  AddLink(1010, "Sales", help.empty() ? help : help + "#support", QStringLiteral("Sales"), 89, 103, 14);

  auto* separator = new QLabel(QString(60, QLatin1Char('_')), this);
  separator->setGeometry(m_units.Rect(8, 132, 245, 14));
  separator->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  ok->setGeometry(m_units.Rect(109, 146, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CQuillmereAboutDlg::AddLink(int id, const std::string& shown, const std::string& url,
                                 const QString& tooltip, int x, int y, int h) {
  auto* link = new QPushButton(QString::fromStdString(shown), this);
  link->setObjectName(QString::number(id));
  link->setToolTip(tooltip);
  link->setFlat(true);
  link->setAutoDefault(false);
  link->setCursor(Qt::PointingHandCursor);
  link->setStyleSheet(QStringLiteral(
      "QPushButton { color: #1b3f8c; text-decoration: underline; border: none; background: transparent;"
      " padding: 0; text-align: left; } QPushButton:hover { color: #7a2fb0; }"));
  // Sized to fit its text.
  const QRect at = m_units.Rect(x, y, 0, h);
  // The zero width passed above is replaced by the text's measured width plus 4 pixels; only the
  // position and height come from the units.
  link->setGeometry(at.x(), at.y(), link->fontMetrics().horizontalAdvance(link->text()) + 4, at.height());
  // url is captured by value because the string passed in, such as the temporary built with
  // "#support", is gone before the button is pressed.
  connect(link, &QPushButton::clicked, this, [this, url] {
    if (url.empty() || !m_context.ports.urlOpener->Open(url, this))
      m_context.ports.prompter->Ask({kApplicationTitle, LinkNotOpenedText(url), platform::PromptIcon::Information,
                                     platform::PromptButtons::Ok, this});
  });
}

}  // namespace quillmere::gui
