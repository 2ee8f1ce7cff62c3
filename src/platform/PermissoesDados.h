#pragma once

#include <QFileDevice>
#include <QString>
#include <optional>

namespace platform {

enum class EntradaPastaDados { Arquivo, Pasta };

// Who may use what the program creates in its data folder `pastaDados` (and that folder itself): the
// user alone (files 0600, folders 0700), since it holds the data source's login, destinations and
// contact names. A data folder whose group is not the process's own was shared with that group on
// purpose (a group's folder named by DRAVOLEN_COMMON_APPDATA, or one below a set-gid folder): that
// group keeps reading and writing (0660, 0770). Nothing on Windows, where the folder's inherited
// access list decides.
std::optional<QFileDevice::Permissions> permissoesPastaDados(const QString &pastaDados, EntradaPastaDados entrada);

// Gives `caminho`, an existing entry of the data folder `pastaDados`, those permissions (a folder
// keeps its set-gid bit); a link is not followed. False when they could not be set. True on Windows.
bool aplicarPermissoesPastaDados(const QString &caminho, const QString &pastaDados, EntradaPastaDados entrada);

// Creates `caminho` in the data folder `pastaDados` as an empty file with those permissions from its
// first moment, when nothing is there yet; an existing entry is left as it is. True when a file or
// another entry is there afterwards.
bool criarArquivoPastaDados(const QString &caminho, const QString &pastaDados);

} // namespace platform
