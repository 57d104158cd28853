/*
 * Counts claims per side and game name: each claim adds its names to a shared multiset under the
 * owner's lock and takes them out once.
 */
#include "app/GamesInUse.h"

GamesInUse::Claim::Claim(GamesInUse& owner, const CopyPlan& plan) : Owner(owner)
{
    for (const PlannedGame& game : plan.Games) {
        const bool up = game.Direction == CopyDirection::ToXbox;
        Held.insert({up ? GameSide::Local : GameSide::Xbox, game.Name});
        Held.insert({up ? GameSide::Xbox : GameSide::Local, DestinationName(game)});
    }
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Owner.Games.insert(Held.begin(), Held.end());
}

void GamesInUse::Claim::Release()
{
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (Released)
        return;
    Released = true;
    // Erases one occurrence by iterator; erasing by value would also drop the claims of other jobs
    // on that name.
    for (const auto& game : Held)
        Owner.Games.erase(Owner.Games.find(game));
}

bool GamesInUse::InUse(GameSide side, const std::string& name) const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Games.count({side, name}) != 0;
}
