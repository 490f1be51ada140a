// The keyring module (keyring.so): secure storage through QtKeychain and the Secret Service. The host
// opens it on a worker thread when a secret is first read.
#include <QLibrary>

#include "zv/platform/linux_plugins.h"

// QtKeychain opens libsecret itself with its first request, on the UI thread; opening it here first,
// on the worker, leaves it only to be found.
extern "C" Q_DECL_EXPORT void zelvoran_platform_module_prepare() {
  QLibrary secret(QStringLiteral("secret-1"), 0);
  secret.load();
}

extern "C" Q_DECL_EXPORT void zelvoran_platform_module(zv::PluginRegistry* registry) {
  registry->registerPlugin(zv::SecureStoragePlugin::kName, zv::makeLinuxSecureStorage(zv::keyringService()));
}
