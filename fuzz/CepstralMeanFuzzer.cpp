// The kept cepstral mean file (any bytes, with the cepstrum size the model
// asks for taken from the first byte): what reads as an estimate is written
// back so that it reads as exactly the same values.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "platform/sphinx/CepstralMeanStore.h"

using murmel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t values = data[0] % 64;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto parsed = murmel::CepstralMeanStore::parse(text, values);
    if (parsed) {
        require(parsed->size() == values, "an estimate of another size");
        const auto again =
            murmel::CepstralMeanStore::parse(murmel::CepstralMeanStore::format(*parsed), values);
        require(again == parsed, "a value changed on the way through the text");
    }

    // The same through the file, as it is kept between runs.
    const murmel::CepstralMeanStore store(murmel::fuzz::folder(), "fuzz");
    std::filesystem::create_directories(store.file().parent_path());
    std::ofstream(store.file(), std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    const auto loaded = store.load(values);
    require(loaded == parsed || (text.size() > 4096 && !loaded), "the file reads otherwise");
    if (loaded) {
        require(store.save(*loaded), "could not write the estimate back");
        require(store.load(values) == loaded, "a value changed on the way through the file");
    }
    return 0;
}
