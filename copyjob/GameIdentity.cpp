// A first stand-in: every game is unknown until the readers land.
#include "copyjob/GameIdentity.h"

std::optional<GameIdentity> GameIdentityCache::Find(const GameIdentityKey& key) const
{
    std::lock_guard<std::mutex> guard(Lock);
    const auto found = Known.find(key);
    if (found == Known.end())
        return std::nullopt;
    return found->second;
}

void GameIdentityCache::Keep(const GameIdentityKey& key, const GameIdentity& identity)
{
    std::lock_guard<std::mutex> guard(Lock);
    Known[key] = identity;
}

GameIdentity ReadLocalGameIdentity(const std::string&, GameIdentityCache*)
{
    return {};
}

GameIdentity ReadImageGameIdentity(const std::string&, GameIdentityCache*)
{
    return {};
}

GameIdentity ReadXboxGameIdentity(XboxFtp&, const std::string&, bool, GameIdentityCache*)
{
    return {};
}

std::string FittedXboxName(const std::string&)
{
    return {};
}
