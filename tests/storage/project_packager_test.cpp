#include "model/project_asset_relinker.h"
#include "model/project_json.h"
#include "model/project_packager.h"
#include "support/fifo.h"
#include "support/test_audio.h"
#include "support/test_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using namespace fotivela;
using namespace fotivela::test;

namespace {

class Packaging : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        m_root = fs::temp_directory_path() / ("fotivela-package-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(m_root);
        setenv("DUSKMERE_TEST_ROOT", (m_root / "suite").c_str(), 1);
        m_projectURL = m_root / "Boda" / "Boda.fotivela";
        write(m_projectURL, "{}");
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // A real picture: a package takes only what reads as one.
    static void photo(const fs::path& path, QColor color = Qt::red)
    {
        fs::create_directories(path.parent_path());
        writeImage(path, makeTwoToneImage(32, 24, color, color));
    }
    static void song(const fs::path& path, TestAudioFormat format)
    {
        fs::create_directories(path.parent_path());
        writeAudioFile(path, makeSine(440, 0.2), format);
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static Slide slideShowing(const fs::path& photo)
    {
        Slide slide;
        slide.id = Uuid::random();
        slide.imageURL = photo;
        slide.name = photo.filename().string();
        slide.duration = 2;
        return slide;
    }
    FotivelaProject projectWith(std::vector<fs::path> photos) const
    {
        FotivelaProject project = FotivelaProject::empty();
        project.name = "Boda";
        for (const fs::path& photo : photos)
            project.slides.push_back(slideShowing(photo));
        return project;
    }

    fs::path m_root;
    fs::path m_projectURL;
};

TEST_F(Packaging, EverySlideGetsItsOwnCopyAndAMissingPhotoKeepsItsName)
{
    photo(m_root / "fotos/a.jpg");
    photo(m_root / "otras/x.jpg", Qt::green);
    // The first x.jpg is missing: its name in the package must not go to the second one.
    FotivelaProject project = projectWith({m_root / "fotos/a.jpg", m_root / "fotos/a.jpg", m_root / "fotos/a.jpg",
                                           m_root / "perdidas/x.jpg", m_root / "otras/x.jpg"});
    const fs::path P = m_root / "Paquete";
    const fs::path file = ProjectPackager::package(project, P, "Paquete", std::nullopt, std::nullopt);

    EXPECT_EQ(file, P / "Paquete.fotivela");
    const FotivelaProject packaged = decodeProject(read(file));
    const fs::path photos = P / "Originales" / "Fotos";
    ASSERT_EQ(packaged.slides.size(), 5u);
    EXPECT_EQ(packaged.slides[0].imageURL, photos / "a.jpg");
    EXPECT_EQ(packaged.slides[1].imageURL, photos / "a-2.jpg");
    EXPECT_EQ(packaged.slides[2].imageURL, photos / "a-3.jpg");
    EXPECT_EQ(packaged.slides[3].imageURL, photos / "x.jpg");
    EXPECT_EQ(packaged.slides[4].imageURL, photos / "x-2.jpg");
    EXPECT_FALSE(fs::exists(photos / "x.jpg")) << "the missing photo stays missing for the relinker";
    EXPECT_EQ(read(photos / "x-2.jpg"), read(m_root / "otras/x.jpg"));
    EXPECT_EQ(packaged.name, "Paquete");
    EXPECT_EQ(packaged.id, project.id);
    EXPECT_TRUE(fs::is_directory(P / "Originales" / "Musica"));
}

TEST_F(Packaging, AGeneratedSongGoesWithTheGeneratedMusicAndAnImportedOneWithTheOriginals)
{
    const fs::path generated = m_projectURL.parent_path() / "AI/GeneratedMusic/cancion.flac";
    song(generated, TestAudioFormat::flac16);
    song(m_root / "musica/tema.mp3", TestAudioFormat::mp3);
    FotivelaProject project = projectWith({});
    project.audio = AudioTrack{};
    project.audio->url = generated;

    const fs::path first = ProjectPackager::package(project, m_root / "P1", "P1", m_projectURL, std::nullopt);
    EXPECT_EQ(decodeProject(read(first)).audio->url, m_root / "P1/AI/GeneratedMusic/cancion.flac");
    EXPECT_EQ(read(m_root / "P1/AI/GeneratedMusic/cancion.flac"), read(generated));

    // Without a current project nothing is known to be generated.
    const fs::path unsaved = ProjectPackager::package(project, m_root / "P2", "P2", std::nullopt, std::nullopt);
    EXPECT_EQ(decodeProject(read(unsaved)).audio->url, m_root / "P2/Originales/Musica/cancion.flac");

    project.audio->url = m_root / "musica/tema.mp3";
    const fs::path imported = ProjectPackager::package(project, m_root / "P3", "P3", m_projectURL, std::nullopt);
    EXPECT_EQ(decodeProject(read(imported)).audio->url, m_root / "P3/Originales/Musica/tema.mp3");
    EXPECT_EQ(read(m_root / "P3/Originales/Musica/tema.mp3"), read(m_root / "musica/tema.mp3"));
}

TEST_F(Packaging, ABlankNameTakesTheProjectsAndASecondRunAddsCopies)
{
    photo(m_root / "fotos/a.jpg");
    FotivelaProject project = projectWith({m_root / "fotos/a.jpg"});
    const std::string preview = project.slides[0].id.toString() + ".jpg";
    photo(m_projectURL.parent_path() / "Previews" / preview, Qt::green);
    const fs::path P = m_root / "Copia";

    const fs::path file = ProjectPackager::package(project, P, "  \n", m_projectURL, m_projectURL.parent_path() / "Previews");
    EXPECT_EQ(file, P / "Boda.fotivela");
    EXPECT_EQ(decodeProject(read(file)).name, "Boda");
    EXPECT_EQ(read(P / "Previews" / preview), read(m_projectURL.parent_path() / "Previews" / preview));

    // The second run replaces the slide's preview and removes nothing that was there.
    photo(m_projectURL.parent_path() / "Previews" / preview, Qt::yellow);
    write(P / "Previews/viejo.jpg", "viejo");
    const fs::path again = ProjectPackager::package(project, P, "  \n", m_projectURL, m_projectURL.parent_path() / "Previews");
    EXPECT_EQ(again, file);
    EXPECT_EQ(decodeProject(read(again)).slides[0].imageURL, P / "Originales/Fotos/a-2.jpg");
    EXPECT_TRUE(fs::exists(P / "Originales/Fotos/a.jpg"));
    EXPECT_EQ(read(P / "Previews/viejo.jpg"), "viejo");
    EXPECT_EQ(read(P / "Previews" / preview), read(m_projectURL.parent_path() / "Previews" / preview));

    // A name that is only dots never puts the file above the package folder.
    EXPECT_EQ(ProjectPackager::package(project, m_root / "Puntos", "..", std::nullopt, std::nullopt),
              m_root / "Puntos" / "Nuevo video.fotivela");
}

TEST_F(Packaging, PackagingIntoTheProjectsOwnFolderKeepsItsPreviews)
{
    write(m_projectURL.parent_path() / "Previews/uno.jpg", "previo");
    const FotivelaProject project = projectWith({});
    ProjectPackager::package(project, m_projectURL.parent_path(), "Boda", m_projectURL,
                             m_projectURL.parent_path() / "Previews");
    EXPECT_EQ(read(m_projectURL.parent_path() / "Previews/uno.jpg"), "previo");
}

// A received project's "Previews" is not vetted like its photos and song: it may hold links to a
// key or a whole folder, files of no slide, and the leftovers of writes that were killed.
TEST_F(Packaging, OnlyTheSlidesOwnPreviewPicturesAreCopiedNeverWhatALinkLeadsTo)
{
    photo(m_root / "fotos/a.jpg");
    const FotivelaProject project = projectWith({m_root / "fotos/a.jpg", m_root / "fotos/a.jpg", m_root / "fotos/a.jpg"});
    const fs::path previews = m_projectURL.parent_path() / "Previews";
    const auto previewOf = [&](std::size_t slide) { return previews / (project.slides[slide].id.toString() + ".jpg"); };
    photo(previewOf(0), Qt::green);
    // The user's own files: a key, and a picture in a private folder.
    write(m_root / "privado/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----");
    photo(m_root / "privado/fotos/intima.jpg");
    fs::create_symlink(m_root / "privado/fotos/intima.jpg", previewOf(1));
    write(previewOf(2), "no es una imagen");
    fs::create_symlink(m_root / "privado/.ssh/id_ed25519", previews / "clave.jpg");
    fs::create_directory_symlink(m_root / "privado", previews / "casa");
    photo(previews / "otra.jpg");
    photo(previews / ("." + Uuid::random().toString() + ".tmp"));

    const fs::path P = m_root / "Entrega";
    ProjectPackager::package(project, P, "Entrega", m_projectURL, previews);
    std::vector<std::string> copied;
    for (const fs::directory_entry& entry : fs::directory_iterator(P / "Previews"))
        copied.push_back(entry.path().filename().string());
    EXPECT_EQ(copied, std::vector<std::string>{previewOf(0).filename().string()});
    EXPECT_EQ(read(P / "Previews" / previewOf(0).filename()), read(previewOf(0)));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(P)) {
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        EXPECT_EQ(read(entry.path()).find("PRIVATE KEY"), std::string::npos) << entry.path();
    }

    // A package whose "Previews" is a link gets nothing written where it leads.
    const fs::path Q = m_root / "Otra";
    fs::create_directories(Q);
    fs::create_directories(m_root / "fuera");
    fs::create_directory_symlink(m_root / "fuera", Q / "Previews");
    ProjectPackager::package(project, Q, "Otra", m_projectURL, previews);
    EXPECT_TRUE(fs::is_empty(m_root / "fuera"));
    EXPECT_TRUE(fs::exists(Q / "Otra.fotivela"));
}

TEST_F(Packaging, PackagingIntoAnExistingFolderRemovesNothingThatWasThere)
{
    photo(m_root / "fotos/a.jpg");
    const FotivelaProject project = projectWith({m_root / "fotos/a.jpg"});
    const std::string preview = project.slides[0].id.toString() + ".jpg";
    photo(m_projectURL.parent_path() / "Previews" / preview);
    const fs::path P = m_root / "Vacaciones";
    write(P / "Previews/my-holiday.jpg", "mis vacaciones");
    write(P / "Previews/2019/playa.jpg", "playa");
    write(P / "notas.txt", "notas");

    ProjectPackager::package(project, P, "Vacaciones", m_projectURL, m_projectURL.parent_path() / "Previews");
    EXPECT_EQ(read(P / "Previews/my-holiday.jpg"), "mis vacaciones");
    EXPECT_EQ(read(P / "Previews/2019/playa.jpg"), "playa");
    EXPECT_EQ(read(P / "notas.txt"), "notas");
    EXPECT_TRUE(fs::exists(P / "Previews" / preview));
    EXPECT_TRUE(fs::exists(P / "Vacaciones.fotivela"));
}

TEST_F(Packaging, SeparatedStemsAreCopiedAndTheirPathsRebased)
{
    const fs::path song = m_root / "musica/tema.wav";
    write(song, "wav");
    const fs::path stems = m_projectURL.parent_path() / "AI/Stems/tema-1234";
    write(stems / "htdemucs/tema/drums.flac", "d");
    write(stems / "htdemucs/tema/bass.flac", "b");
    FotivelaProject project = projectWith({});
    project.audio = AudioTrack{};
    project.audio->url = song;
    StemSeparationState& state = project.audio->stemSeparation;
    state.engine = StemSeparationEngine::demucs;
    state.cacheDirectory = stems;
    state.stems = {{AudioStem::drums, stems / "htdemucs/tema/drums.flac"}, {AudioStem::bass, m_root / "fuera.flac"}};
    state.instrumentPreviewURLs = {{AutoBeatInstrument::kick, stems / "kick.wav"}};

    const FotivelaProject packaged =
        decodeProject(read(ProjectPackager::package(project, m_root / "P", "P", m_projectURL, std::nullopt)));
    const StemSeparationState& copied = packaged.audio->stemSeparation;
    ASSERT_TRUE(copied.cacheDirectory);
    EXPECT_EQ(copied.cacheDirectory->parent_path(), m_root / "P/AI/Stems");
    ASSERT_EQ(copied.stems.size(), 1u) << "a stem outside the set is dropped";
    EXPECT_EQ(read(copied.stems.at(AudioStem::drums)), "d");
    EXPECT_EQ(copied.instrumentPreviewURLs.at(AutoBeatInstrument::kick), *copied.cacheDirectory / "kick.wav");
    EXPECT_EQ(copied.sourceSignature.substr(0, packaged.audio->url.string().size()), packaged.audio->url.string());

    // Never saved: the stem state is kept as it is.
    const FotivelaProject unsaved =
        decodeProject(read(ProjectPackager::package(project, m_root / "Q", "Q", std::nullopt, std::nullopt)));
    EXPECT_EQ(unsaved.audio->stemSeparation, state);

    // A stem folder outside the project cannot be copied: the separation is pending again.
    project.audio->stemSeparation.cacheDirectory = m_root / "ajeno";
    const FotivelaProject foreign =
        decodeProject(read(ProjectPackager::package(project, m_root / "R", "R", m_projectURL, std::nullopt)));
    EXPECT_EQ(foreign.audio->stemSeparation.engine, StemSeparationEngine::fallbackMix);
    EXPECT_EQ(foreign.audio->stemSeparation.message, "Pendiente");
    EXPECT_FALSE(foreign.audio->stemSeparation.cacheDirectory);
}

TEST_F(Packaging, AFailedCopyWritesNoProjectFile)
{
    photo(m_root / "fotos/a.jpg");
    // The package's photo folder leads where nobody, not even root, can make a file.
    fs::create_directories(m_root / "P/Originales");
    fs::create_directory_symlink("/proc", m_root / "P/Originales/Fotos");
    const FotivelaProject project = projectWith({m_root / "fotos/a.jpg"});
    EXPECT_THROW(ProjectPackager::package(project, m_root / "P", "P", std::nullopt, std::nullopt), ProjectPackagingError);
    EXPECT_FALSE(fs::exists(m_root / "P/P.fotivela"));
}

// A received project may name any file the user can read as a photo or the song.
TEST_F(Packaging, OnlyPhotosThatReadAsPicturesAndASongThatDecodesGoIntoThePackage)
{
    photo(m_root / "fotos/a.jpg");
    write(m_root / ".ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n");
    fs::permissions(m_root / ".ssh/id_ed25519", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(m_root / "fotos/carpeta.jpg");
    const fs::path fifo = makeFifo(m_root / "fotos/tuberia.jpg");
    FotivelaProject project = projectWith({m_root / "fotos/a.jpg", m_root / ".ssh/id_ed25519", fifo,
                                           m_root / "fotos/carpeta.jpg", m_root / "fotos/perdida.jpg"});
    project.audio = AudioTrack{};
    project.audio->url = m_root / "passwd";
    write(project.audio->url, "root:x:0:0:root:/root:/bin/bash\n");

    const fs::path P = m_root / "Paquete";
    std::vector<fs::path> leftOut;
    fs::path file;
    std::string failure;
    EXPECT_TRUE(returnsWithin(fifo, [&] {
        try {
            file = ProjectPackager::package(project, P, "Paquete", std::nullopt, std::nullopt, &leftOut);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }));
    ASSERT_EQ(failure, "");

    EXPECT_EQ(leftOut, (std::vector<fs::path>{m_root / ".ssh/id_ed25519", fifo, m_root / "fotos/carpeta.jpg", m_root / "passwd"}))
        << "a missing photo is no refusal";
    std::vector<fs::path> copied;
    for (const auto& entry : fs::recursive_directory_iterator(P / "Originales"))
        if (!entry.is_directory())
            copied.push_back(entry.path());
    EXPECT_EQ(copied, std::vector<fs::path>{P / "Originales/Fotos/a.jpg"});
    // What was left out points into the package like a missing file, for the relinker.
    const FotivelaProject packaged = decodeProject(read(file));
    EXPECT_EQ(packaged.slides[1].imageURL, P / "Originales/Fotos/id_ed25519");
    EXPECT_EQ(packaged.audio->url, P / "Originales/Musica/passwd");
    EXPECT_EQ(read(file).find(".ssh"), std::string::npos);
}

TEST_F(Packaging, TheRelinkerFindsMissingFilesByNameIgnoringCase)
{
    write(m_root / "nuevo/sub/IMG_1.JPG", "1");
    write(m_root / "nuevo/cancion.mp3", "c");
    write(m_root / "nuevo/b.jpg", "otra b");
    write(m_root / "viejo/b.jpg", "b");
    FotivelaProject project = projectWith({m_root / "viejo/img_1.jpg", m_root / "viejo/b.jpg", m_root / "viejo/img_1.jpg"});
    project.audio = AudioTrack{};
    project.audio->url = m_root / "viejo/cancion.mp3";

    EXPECT_TRUE(ProjectAssetRelinker::hasMissingAssets(project));
    EXPECT_FALSE(ProjectAssetRelinker::relinkMissingAssets(project, m_root / "no-existe"));
    ASSERT_TRUE(ProjectAssetRelinker::relinkMissingAssets(project, m_root / "nuevo"));
    EXPECT_EQ(project.slides[0].imageURL, m_root / "nuevo/sub/IMG_1.JPG");
    EXPECT_EQ(project.slides[1].imageURL, m_root / "viejo/b.jpg") << "a file that exists is never relinked";
    EXPECT_EQ(project.slides[2].imageURL, m_root / "nuevo/sub/IMG_1.JPG");
    EXPECT_EQ(project.audio->url, m_root / "nuevo/cancion.mp3");
    EXPECT_FALSE(ProjectAssetRelinker::hasMissingAssets(project));
    EXPECT_FALSE(ProjectAssetRelinker::relinkMissingAssets(project, m_root / "nuevo"));
}

TEST_F(Packaging, AFolderStandingWhereAPhotoOrTheSongShouldBeCountsAsMissing)
{
    write(m_root / "nuevo/foto.jpg", "f");
    write(m_root / "nuevo/cancion.mp3", "c");
    std::filesystem::create_directories(m_root / "viejo/foto.jpg");
    std::filesystem::create_directories(m_root / "viejo/cancion.mp3");
    FotivelaProject photoOnly = projectWith({m_root / "viejo/foto.jpg"});
    EXPECT_TRUE(ProjectAssetRelinker::hasMissingAssets(photoOnly));
    FotivelaProject songOnly = projectWith({m_root / "nuevo/foto.jpg"});
    songOnly.audio = AudioTrack{};
    songOnly.audio->url = m_root / "viejo/cancion.mp3";
    EXPECT_TRUE(ProjectAssetRelinker::hasMissingAssets(songOnly));

    ASSERT_TRUE(ProjectAssetRelinker::relinkMissingAssets(photoOnly, m_root / "nuevo"));
    ASSERT_TRUE(ProjectAssetRelinker::relinkMissingAssets(songOnly, m_root / "nuevo"));
    EXPECT_EQ(photoOnly.slides[0].imageURL, m_root / "nuevo/foto.jpg");
    EXPECT_EQ(songOnly.audio->url, m_root / "nuevo/cancion.mp3");
}

} // namespace
