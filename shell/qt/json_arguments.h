// A page call's arguments as the channel delivers them (Qt's JSON value) turned into ours.
#pragma once

#include <QJsonValue>

#include "shell/plugin.h"
#include "shell/result.h"

namespace pelmora::shell {

// Refuses values nested deeper than the bound every argument text is held to.
Result<Json> argumentsFromChannel(const QJsonValue& value);

}  // namespace pelmora::shell
