/*
 * Defines the log category that UpgradeJob writes its messages under.
 */
#include "platform/upgrader/UpgradeLog.h"

Q_LOGGING_CATEGORY(lcUpgrade, "fax.upgrade")
