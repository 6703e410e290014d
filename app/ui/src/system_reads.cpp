// The windows' reads of the system (cards, the kernel's socket table, files,
// the environment), one function each.
#include "ui/system_reads.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <cstdlib>

#include "base/port_use.h"
#include "core/journal.h"
#include "model/upgrade_runs.h"
#include "qdxnet.h"

namespace qdx::ui::system {

base::CardChoice SearchCards() {
    return base::CurrentCards(base::CardUse::kMulticast);
}

std::vector<base::NetCard> LocalAddresses() {
    return base::ListIpv4Addresses();
}

std::optional<std::uint64_t> SearchPortDrops() {
    return base::OwnSocketDrops(PORT_MC_LOCAL);
}

std::string SearchPortHolder() {
    return base::PortHolder(PORT_MC_LOCAL);
}

std::string CardOfAddress(std::string_view ip) {
    return core::CardFor(ip);
}

bool PathExists(const std::string& path) {
    return model::PathExists(path);
}

const char* BrowserVariable() {
    return std::getenv("BROWSER");
}

bool OpenInDefaultBrowser(const std::string& address) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace qdx::ui::system
