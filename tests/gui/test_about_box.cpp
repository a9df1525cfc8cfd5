// The about box: its title font, the three links and what they open, OK,
// and the keys that do nothing.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/gui/about_box.h"
#include "tests/gui/shell_fixture.h"

using namespace quillmere;

// Each test builds its own ShellFixture, so the fake ports, settings and recorded modal names are
// never shared between tests.
class AboutBoxTest : public QObject {
  Q_OBJECT
 private slots:
  void showsTheTitleInItsOwnFont();
  void linksOpenTheirAddresses_data();
  void linksOpenTheirAddresses();
  void aLinkThatCannotBeOpenedSaysSo();
  void okClosesButEnterAndEscapeDoNot();
};

void AboutBoxTest::showsTheTitleInItsOwnFont() {
  testing::ShellFixture f;
  gui::CQuillmereAboutDlg about(f.context, nullptr);
  QCOMPARE(about.windowTitle(), QString("Velmora Quillmere-x64 v19.0"));
  // The expected size is 263 by 166 dialog units, converted to pixels with the page font, so it
  // follows that font rather than fixed pixels.
  QCOMPARE(about.size(), gui::DialogUnits(gui::PageFont()).Size(263, 166));
  // Controls are looked up by an object name that holds their numeric id as text.
  auto* title = about.findChild<QLabel*>("1027");
  QCOMPARE(title->text(), QString("Velmora Quillmere-x64 v19.0"));
  QCOMPARE(title->font().pixelSize(), 15);
  QCOMPARE(title->font().weight(), QFont::DemiBold);
  QVERIFY(!title->font().italic() && !title->font().underline() && !title->font().strikeOut());
}

// Each row gives a link's control id, its label, the address the fake opener must receive, and its
// tooltip; support and sales open the same anchored address.
void AboutBoxTest::linksOpenTheirAddresses_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("opened");
  QTest::addColumn<QString>("tooltip");
  // Every link leads to the help page shipped with the program.
  const QString help = "file:///usr/share/velmora-quillmere/how-it-works.html";
  QTest::newRow("help") << 1031 << "Velmora Quillmere help" << help << "Help page";
  QTest::newRow("support") << 1003 << "Support" << help + "#support" << "Support";
  QTest::newRow("sales") << 1010 << "Sales" << help + "#support" << "Sales";
}

void AboutBoxTest::linksOpenTheirAddresses() {
  QFETCH(int, id);
  QFETCH(QString, shown);
  QFETCH(QString, opened);
  QFETCH(QString, tooltip);
  testing::ShellFixture f;
  gui::CQuillmereAboutDlg about(f.context, nullptr);
  auto* link = about.findChild<QPushButton*>(QString::number(id));
  QCOMPARE(link->text(), shown);
  QCOMPARE(link->toolTip(), tooltip);
  // The button must be at least as wide as its label's advance in its own font, so the label fits.
  QVERIFY(link->width() >= link->fontMetrics().horizontalAdvance(shown));
  QTest::mouseClick(link, Qt::LeftButton);
  // Comparing the whole vector checks that one click opens exactly one address.
  QCOMPARE(f.fakes.urlOpener.opened, std::vector<std::string>{opened.toStdString()});
}

void AboutBoxTest::aLinkThatCannotBeOpenedSaysSo() {
  testing::ShellFixture f;
  // With the fake opener reporting failure, the click must end in a message naming the full
  // address, anchor included.
  f.fakes.urlOpener.succeed = false;
  gui::CQuillmereAboutDlg about(f.context, nullptr);
  QTest::mouseClick(about.findChild<QPushButton*>("1003"), Qt::LeftButton);
  QCOMPARE(f.fakes.prompter.Texts(),
           std::vector<std::string>{"The page could not be opened: " + f.context.helpPage + "#support."});
  // The message's owner is compared by address, so it must belong to this about box.
  QCOMPARE(f.fakes.prompter.Asked().front().owner, static_cast<const void*>(&about));
}

void AboutBoxTest::okClosesButEnterAndEscapeDoNot() {
  testing::ShellFixture f;
  gui::CQuillmereAboutDlg about(f.context, nullptr);
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  QSignalSpy finished(&about, &QDialog::finished);
  auto* ok = about.findChild<QPushButton*>("1");
  ok->setFocus();
  // Return, Enter and Escape go to the focused OK button, and none of them may finish the dialog.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(ok, Qt::Key(key));
  QCOMPARE(finished.count(), 0);
  QVERIFY(about.isVisible());
  // Only the mouse click finishes it, exactly once, with Accepted as the result.
  QTest::mouseClick(ok, Qt::LeftButton);
  QCOMPARE(finished.count(), 1);
  QCOMPARE(about.result(), int(QDialog::Accepted));
}

QTEST_MAIN(AboutBoxTest)
#include "test_about_box.moc"
