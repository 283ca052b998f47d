// Writing device-description files of our own: one per maker of the simulated EtherCAT device
// catalogue, and synthetic makers in bulk for benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zmu::ethercat {
struct Device;
}

namespace zmu::diagtool::esi {

struct GeneratedFile {
    std::string name;  // file name ("Beckhoff.xml")
    std::string text;  // UTF-8 document
};

// One description file per maker of the catalogue, devices in catalogue order, one Device
// element per revision row.
std::vector<GeneratedFile> CatalogueFiles();
// The revisions written for a catalogue device: its own and the further rows of the device
// table, ascending.
std::vector<std::uint32_t> CatalogueRevisions(const zmu::ethercat::Device& device);
// A synthetic maker `index` (vendor id 0x00100000 + index) with `devices` devices modelled on
// the catalogue's; 0 devices: one or two in turn, so that 1,000 files hold about 12 MB.
GeneratedFile BulkFile(int index, int devices = 0);
// A 16x14 24-bit Windows bitmap, magenta background, a shape coloured by `seed`.
std::vector<std::uint8_t> Bitmap16x14(std::uint32_t seed);
// Writes the files into `dir` (created when missing); false with `error` on failure.
bool WriteFiles(const std::string& dir, const std::vector<GeneratedFile>& files,
                std::string& error);

}  // namespace zmu::diagtool::esi
