#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "copyjob/CopyPlan.h"

enum class GameSide { Local, Xbox };

// The games that copy jobs use, queued or running, on both sides: a game
// in use is neither renamed nor deleted until its job is done. Any thread.
class GamesInUse {
public:
    // Holds the games of one job until it is released or goes.
    class Claim {
    public:
        Claim(GamesInUse& owner, const CopyPlan& plan);
        ~Claim() { Release(); }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        void Release();

    private:
        GamesInUse& Owner;
        std::multiset<std::pair<GameSide, std::string>> Held;
        bool Released = false;
    };

    // The job's games: for each, its name on the side it comes from and the
    // name it has on the side it goes to.
    std::shared_ptr<Claim> ClaimGames(const CopyPlan& plan) { return std::make_shared<Claim>(*this, plan); }
    bool InUse(GameSide side, const std::string& name) const;

private:
    mutable std::mutex Lock;
    std::multiset<std::pair<GameSide, std::string>> Games;
};
