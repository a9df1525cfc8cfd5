/*
 * Sets up the application object. It owns the one RunSettings and, when built without arguments,
 * the concrete platform adapters, and it wires both into the PageContext that every page receives.
 * InitInstance refuses a second instance, then builds the main window. It either hands that window
 * to a caller-supplied runner or shows it and runs the toolkit's event loop.
 */
#include "app/gui/quillmere_app.h"

#include <QApplication>
#include <QDir>
#include <QUrl>

#include "app/gui/main_window.h"
#include "platform/qt/qt_adapters.h"

namespace quillmere::gui {

// Held through m_system, so these adapters live as long as the application object whose context
// points at them.
struct CQuillmereApp::SystemPorts {
  platform::qt::QtPrompter prompter;
  platform::qt::QtFileDialogs fileDialogs;
  platform::XdgDesktopFolder desktopFolder;
  platform::SystemClock clock;
  platform::ProcProcessList processList;
  platform::SignalProcessKiller processKiller;
  platform::qt::QtUrlOpener urlOpener;
  platform::ImmediateProcessExit processExit;
};

std::string ShippedHelpPageUrl() {
  // The path is resolved relative to the executable's directory, and cleanPath collapses the "..",
  // so the URL carries a plain path.
  const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                       "/../share/velmora-quillmere/how-it-works.html");
  return QUrl::fromLocalFile(path).toString().toStdString();
}

CQuillmereApp::CQuillmereApp() : m_system(std::make_unique<SystemPorts>()) {
  auto& s = *m_system;
  m_context.settings = &m_settings;
  // This aggregate initialisation must follow the member order of platform::Ports.
  m_context.ports = {&s.prompter,    &s.fileDialogs,   &s.desktopFolder, &s.clock,
                     &s.processList, &s.processKiller, &s.urlOpener,     &s.processExit};
  m_context.helpPage = ShippedHelpPageUrl();
  // The product page is the same shipped help page.
  m_context.productPage = m_context.helpPage;
}

// With injected ports, helpPage and productPage stay empty, so Help and the product page both end
// in OpenLink's notice.
CQuillmereApp::CQuillmereApp(platform::Ports ports) {
  m_context.settings = &m_settings;
  m_context.ports = ports;
}

CQuillmereApp::~CQuillmereApp() = default;

bool CQuillmereApp::InitInstance(platform::LockResult lock,
                                 const std::function<void(CQuillmereDlg&)>& runMainWindow) {
  // The name under which the toolkit would keep settings; nothing is stored.
  QCoreApplication::setOrganizationName(QString::fromUtf8(kRegistryKeyName));
  QCoreApplication::setApplicationName(QString::fromUtf8(kRegistryKeyName));
  // A lock that could not be made at all does not stop the start.
  if (lock == platform::LockResult::AlreadyRunning) {
    m_context.ports.prompter->Ask({kApplicationTitle, kAnotherInstanceText, platform::PromptIcon::Information,
                                   platform::PromptButtons::Ok, nullptr});
    return false;
  }
  // The window lives on this stack frame only for the duration of this call, whichever path runs
  // it; both paths return false.
  CQuillmereDlg mainWindow(m_context);
  if (runMainWindow) {
    runMainWindow(mainWindow);
  } else {
    // Hidden pages are not closed windows: only the close flow ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    mainWindow.show();
    QApplication::exec();
  }
  return false;
}

}  // namespace quillmere::gui
