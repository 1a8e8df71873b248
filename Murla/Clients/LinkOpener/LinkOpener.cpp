/*
 * Opens a web address by checking it, finding xdg-open on the user's PATH and starting it detached
 * with the user's environment; each step that fails is logged and answers false.
 */
#include "Murla/Clients/LinkOpener/LinkOpener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "Murla/Platform/Http/HttpUrl.h"
#include "MurlaCore/Logging/MurlaLog.h"

LinkOpener LinkOpener::live(QProcessEnvironment userEnvironment) {
  LinkOpener opener;
  // The environment is captured by value, so the operation stays usable after live returns.
  opener.open = [userEnvironment](const std::string& url) {
    // Without the URL parser no address can be checked, which is not the link's fault.
    if (const auto missing = HttpUrl::unavailable()) {
      MurlaLog::app().error("Cannot open a link: web addresses cannot be checked, %{public}s", missing->message());
      return false;
    }
    if (!HttpUrl::isHttp(url)) {
      MurlaLog::app().error("Refusing to open a link that is not a web address: %{public}s", HttpUrl::forLog(url));
      return false;
    }
    // Found on the user's PATH, as their shell would.
    const QString path = userEnvironment.value("PATH");
    // Given an empty list, findExecutable searches this process's own PATH instead, which is what
    // happens when the user's PATH is unset or empty.
    const QString program = QStandardPaths::findExecutable(
        "xdg-open", path.isEmpty() ? QStringList{} : path.split(':', Qt::SkipEmptyParts));
    if (program.isEmpty()) {
      MurlaLog::app().error("Cannot open %{public}s: xdg-open was not found", HttpUrl::forLog(url));
      return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({QString::fromStdString(url)});
    process.setProcessEnvironment(userEnvironment);
    // The detached program can outlive this process, so it gets the null device for all three
    // streams rather than our terminal or pipes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
      MurlaLog::app().error("Could not start xdg-open for %{public}s", HttpUrl::forLog(url));
      return false;
    }
    return true;
  };
  return opener;
}
