/*
 * Builds the flat list of a game's folders and files from a local folder, an Xbox image or a
 * folder on the Xbox. The first two hand a visitor to a walk, which calls it back with what it
 * meets; the third recurses over FTP listings. All write paths relative to the game's own folder,
 * so trees from different sources can be compared. Complete turns false, with the reason in
 * Failure, when a local walk fails, an image does not open or a remote listing cannot be read in
 * full.
 */
#include "copyjob/GameTree.h"

#include "ftp/EntryName.h"
#include "ftp/XboxFtp.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"


namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

class LocalLister : public LocalGameVisitor {
public:
    explicit LocalLister(GameTree& tree) : Tree(tree) {}

    bool EnterFolder(const std::string& path, const LocalGameFolder&) override
    {
        // The empty path is the game's own folder, the root of the tree, which gets no entry.
        if (!path.empty())
            Tree.Entries.push_back({path, true, 0});
        return true;
    }
    void VisitFile(const std::string& folder, const LocalGameFile& file) override
    {
        Tree.Entries.push_back({Join(folder, file.Name), false, file.Size});
    }
    void LeftOut(const LocalLeftOut& entry) override
    {
        Tree.LeftOut.push_back(entry);
        // A folder that cannot be read leaves the tree short; a single file
        // is only left out.
        if (entry.Kind == LocalLeftOutKind::Unreadable && entry.IsFolder && !entry.ThroughLink && Tree.Complete) {
            // Once Complete is false the condition above no longer holds, so Failure keeps the
            // first unreadable folder's error.
            Tree.Complete = false;
            Tree.Failure = entry.Error;
        }
    }

private:
    GameTree& Tree;
};

class ImageLister : public XisoWalkVisitor {
public:
    explicit ImageLister(GameTree& tree) : Tree(tree) {}

    bool EnterDirectory(const std::string& path, const XisoEntry&) override
    {
        if (path != "/")
            Tree.Entries.push_back({Below(path), true, 0});
        return true;
    }
    void VisitFile(const std::string& directory, const XisoListedEntry& file) override
    {
        Tree.Entries.push_back({Join(Below(directory), std::string(file.NameView())), false, file.FileSize});
    }

private:
    // The walk's paths start with "/", the tree's do not: "/" becomes "" and "/media" becomes
    // "media".
    static std::string Below(const std::string& path) { return path == "/" ? std::string() : path.substr(1); }

    GameTree& Tree;
};

// Lists folder, the full path on the Xbox, and records its entries under below, the same place
// relative to the game. A folder whose listing fails adds nothing from inside it, but its siblings
// are still listed.
void AddRemote(XboxFtp& ftp, const std::string& folder, const std::string& below, GameTree& tree)
{
    std::string failure;
    FolderList folders;
    UnreadableLines unreadable;
    ftp.ListSubdirectories(folder, folders, &failure, &unreadable);
    FileList files;
    // Skipped when the first listing already fell short, so that its cause is the one reported.
    if (failure.empty() && !unreadable.Any())
        ftp.ListFiles(folder, files, &failure, &unreadable);
    // A line that could not be read may be an entry of the game: the tree
    // is short, and no check passes on it.
    if (failure.empty() && unreadable.Any())
        failure = "the listing of " + CutPathNames(folder) + " holds " + UnreadableLinesText(unreadable);
    if (!failure.empty()) {
        tree.Complete = false;
        if (tree.Failure.empty())
            tree.Failure = failure;
        return;
    }
    for (const std::string& name : folders) {
        if (!IsSafeEntryName(name))
            continue;
        // The folder goes in before its contents, so a parent's entry precedes those of its
        // children.
        tree.Entries.push_back({Join(below, name), true, 0});
        AddRemote(ftp, folder + "/" + name, Join(below, name), tree);
    }
    for (const FileEntry& file : files)
        if (IsSafeEntryName(file.Name))
            tree.Entries.push_back({Join(below, file.Name), false, file.Size});
}

} // namespace

uint64_t GameTree::FileBytes() const
{
    bool saturated = false;
    uint64_t bytes = 0;
    for (const GameTreeEntry& entry : Entries)
        if (!entry.IsFolder)
            bytes = AddSizes(bytes, entry.Size, saturated);
    return bytes;
}

GameTree LocalGameTree(const std::string& folder)
{
    GameTree tree;
    LocalLister lister(tree);
    std::string failure;
    if (!WalkLocalGame(folder, lister, &failure)) {
        tree.Complete = false;
        tree.Failure = failure;
    }
    return tree;
}

GameTree ImageGameTree(const std::string& imagePath)
{
    GameTree tree;
    XisoImage image;
    if (!image.Open(imagePath)) {
        tree.Complete = false;
        tree.Failure = "the image cannot be read";
        return tree;
    }
    ImageLister lister(tree);
    WalkImage(image, lister);
    image.Close();
    return tree;
}

GameTree RemoteGameTree(XboxFtp& ftp, const std::string& folder)
{
    GameTree tree;
    AddRemote(ftp, folder, "", tree);
    return tree;
}
