#include "midi/midi_devices.h"

namespace kelvaro {

// The registered multimedia manufacturer identifiers 1..172 (with the gaps of the registry),
// and the value a device reports when its maker never registered one.
const std::vector<TManufacturer>& Manufacturers()
{
  static const std::vector<TManufacturer> manufacturers = {
      {1, "Microsoft"}, // MM_MICROSOFT
      {2, "Creative Labs"}, // MM_CREATIVE
      {3, "Media Vision"}, // MM_MEDIAVISION
      {4, "Fujitsu"}, // MM_FUJITSU
      {5, "Pragmatrax Software"}, // MM_PRAGMATRAX
      {6, "Cyrix"}, // MM_CYRIX
      {7, "Philips Speech Processing"}, // MM_PHILIPS_SPEECH_PROCESSING
      {8, "NetXL"}, // MM_NETXL
      {9, "ZyXEL Communications"}, // MM_ZYXEL
      {10, "BeCubed Software"}, // MM_BECUBED
      {11, "Aardvark Computer Systems"}, // MM_AARDVARK
      {12, "BinTec Communications"}, // MM_BINTEC
      {13, "Hewlett-Packard"}, // MM_HEWLETT_PACKARD
      {14, "Aculab"}, // MM_ACULAB
      {15, "Faith"}, // MM_FAITH
      {16, "Mitel"}, // MM_MITEL
      {17, "Quantum3D"}, // MM_QUANTUM3D
      {18, "Siemens-Nixdorf"}, // MM_SNI
      {19, "E-mu Systems"}, // MM_EMU
      {20, "Artisoft"}, // MM_ARTISOFT
      {21, "Turtle Beach"}, // MM_TURTLE_BEACH
      {22, "IBM"}, // MM_IBM
      {23, "VocalTec"}, // MM_VOCALTEC
      {24, "Roland"}, // MM_ROLAND
      {25, "DSP Solutions"}, // MM_DSP_SOLUTIONS
      {26, "NEC"}, // MM_NEC
      {27, "ATI Technologies"}, // MM_ATI
      {28, "Wang Laboratories"}, // MM_WANGLABS
      {29, "Tandy"}, // MM_TANDY
      {30, "Voyetra"}, // MM_VOYETRA
      {31, "Antex Electronics"}, // MM_ANTEX
      {32, "ICL Personal Systems"}, // MM_ICL_PS
      {33, "Intel"}, // MM_INTEL
      {34, "Advanced Gravis"}, // MM_GRAVIS
      {35, "Video Associates Labs"}, // MM_VAL
      {36, "InterActive"}, // MM_INTERACTIVE
      {37, "Yamaha"}, // MM_YAMAHA
      {38, "Everex Systems"}, // MM_EVEREX
      {39, "Echo Speech"}, // MM_ECHO
      {40, "Sierra Semiconductor"}, // MM_SIERRA
      {41, "Computer Aided Technologies"}, // MM_CAT
      {42, "APPS Software International"}, // MM_APPS
      {43, "DSP Group"}, // MM_DSP_GROUP
      {44, "microEngineering Labs"}, // MM_MELABS
      {45, "Computer Friends"}, // MM_COMPUTER_FRIENDS
      {46, "ESS Technology"}, // MM_ESS
      {47, "Audio, Inc."}, // MM_AUDIOFILE
      {48, "Motorola"}, // MM_MOTOROLA
      {49, "Canopus"}, // MM_CANOPUS
      {50, "Seiko Epson"}, // MM_EPSON
      {51, "Truevision"}, // MM_TRUEVISION
      {52, "Aztech Labs"}, // MM_AZTECH
      {53, "VideoLogic"}, // MM_VIDEOLOGIC
      {54, "SCALACS"}, // MM_SCALACS
      {55, "Korg"}, // MM_KORG
      {56, "Audio Processing Technology"}, // MM_APT
      {57, "Integrated Circuit Systems"}, // MM_ICS
      {58, "Iterated Systems"}, // MM_ITERATEDSYS
      {59, "Metheus"}, // MM_METHEUS
      {60, "Logitech"}, // MM_LOGITECH
      {61, "Winnov"}, // MM_WINNOV
      {62, "NCR"}, // MM_NCR
      {63, "EXAN"}, // MM_EXAN
      {64, "AST Research"}, // MM_AST
      {65, "Willow Pond"}, // MM_WILLOWPOND
      {66, "Sonic Foundry"}, // MM_SONICFOUNDRY
      {67, "Vitec Multimedia"}, // MM_VITEC
      {68, "MOSCOM"}, // MM_MOSCOM
      {69, "Silicon Soft"}, // MM_SILICONSOFT
      {70, "TerraTec"}, // MM_TERRATEC
      {71, "MediaSonic"}, // MM_MEDIASONIC
      {72, "Sanyo Electric"}, // MM_SANYO
      {73, "SuperMac"}, // MM_SUPERMAC
      {74, "Audio Processing Technology"}, // MM_AUDIOPT
      {75, "Nogatech"}, // MM_NOGATECH
      {76, "Speech Compression"}, // MM_SPEECHCOMP
      {77, "Ahead"}, // MM_AHEAD
      {78, "Dolby Laboratories"}, // MM_DOLBY
      {79, "OKI"}, // MM_OKI
      {80, "AuraVision"}, // MM_AURAVISION
      {81, "Olivetti"}, // MM_OLIVETTI
      {82, "I/O Magic"}, // MM_IOMAGIC
      {83, "Matsushita Electric"}, // MM_MATSUSHITA
      {84, "Control Resources"}, // MM_CONTROLRES
      {85, "Xebec Multimedia Solutions"}, // MM_XEBEC
      {86, "New Media"}, // MM_NEWMEDIA
      {87, "Natural MicroSystems"}, // MM_NMS
      {88, "Lyrrus"}, // MM_LYRRUS
      {89, "Compusic"}, // MM_COMPUSIC
      {90, "OPTi Computers"}, // MM_OPTI
      {91, "AdLib Accessories"}, // MM_ADLACC
      {92, "Compaq"}, // MM_COMPAQ
      {93, "Dialogic"}, // MM_DIALOGIC
      {94, "InSoft"}, // MM_INSOFT
      {95, "M.P. Technologies"}, // MM_MPTUS
      {96, "Weitek"}, // MM_WEITEK
      {97, "Lernout & Hauspie"}, // MM_LERNOUT_AND_HAUSPIE
      {98, "Quanta Computer"}, // MM_QCIAR
      {99, "Apple Computer"}, // MM_APPLE
      {100, "Digital Equipment"}, // MM_DIGITAL
      {101, "Mark of the Unicorn"}, // MM_MOTU
      {102, "Workbit"}, // MM_WORKBIT
      {103, "Ositech Communications"}, // MM_OSITECH
      {104, "miro Computer Products"}, // MM_MIRO
      {105, "Cirrus Logic"}, // MM_CIRRUSLOGIC
      {106, "ISOLUTION"}, // MM_ISOLUTION
      {107, "Horizons Technology"}, // MM_HORIZONS
      {108, "Computer Concepts"}, // MM_CONCEPTS
      {109, "Voice Technologies Group"}, // MM_VTG
      {110, "Radius"}, // MM_RADIUS
      {111, "Rockwell International"}, // MM_ROCKWELL
      {112, "XYZ (for testing)"}, // MM_XYZ
      {113, "Opcode Systems"}, // MM_OPCODE
      {114, "Voxware"}, // MM_VOXWARE
      {115, "Northern Telecom"}, // MM_NORTHERN_TELECOM
      {116, "APICOM"}, // MM_APICOM
      {117, "Grande Software"}, // MM_GRANDE
      {118, "ADDX"}, // MM_ADDX
      {119, "Wildcat Canyon Software"}, // MM_WILDCAT
      {120, "Rhetorex"}, // MM_RHETOREX
      {121, "Brooktree"}, // MM_BROOKTREE
      {125, "Ensoniq"}, // MM_ENSONIQ
      {126, "FAST Multimedia"}, // MM_FAST
      {127, "NVIDIA"}, // MM_NVIDIA
      {128, "OKSORI"}, // MM_OKSORI
      {129, "DiAcoustics"}, // MM_DIACOUSTICS
      {130, "Gulbransen"}, // MM_GULBRANSEN
      {131, "Kay Elemetrics"}, // MM_KAY_ELEMETRICS
      {132, "Crystal Semiconductor"}, // MM_CRYSTAL
      {133, "Splash Studios"}, // MM_SPLASH_STUDIOS
      {134, "Quarterdeck"}, // MM_QUARTERDECK
      {135, "TDK"}, // MM_TDK
      {136, "Digital Audio Labs"}, // MM_DIGITAL_AUDIO_LABS
      {137, "Seer Systems"}, // MM_SEERSYS
      {138, "PictureTel"}, // MM_PICTURETEL
      {139, "AT&T Microelectronics"}, // MM_ATT_MICROELECTRONICS
      {140, "Osprey Technologies"}, // MM_OSPREY
      {141, "Mediatrix Peripherals"}, // MM_MEDIATRIX
      {142, "SounDesignS M.C.S."}, // MM_SOUNDESIGNS
      {143, "A.L. Digital"}, // MM_ALDIGITAL
      {144, "Spectrum Signal Processing"}, // MM_SPECTRUM_SIGNAL_PROCESSING
      {145, "Electronic Courseware Systems"}, // MM_ECS
      {146, "AMD"}, // MM_AMD
      {147, "Core Dynamics"}, // MM_COREDYNAMICS
      {148, "CANAM Computers"}, // MM_CANAM
      {149, "Softsound"}, // MM_SOFTSOUND
      {150, "Norris Communications"}, // MM_NORRIS
      {151, "Danka Data Devices"}, // MM_DDD
      {152, "EuPhonics"}, // MM_EUPHONICS
      {153, "Precept Software"}, // MM_PRECEPT
      {154, "Crystal Net"}, // MM_CRYSTAL_NET
      {155, "Chromatic Research"}, // MM_CHROMATIC
      {156, "Voice Information Systems"}, // MM_VOICEINFO
      {157, "Vienna Systems"}, // MM_VIENNASYS
      {158, "Connectix"}, // MM_CONNECTIX
      {159, "Gadget Labs"}, // MM_GADGETLABS
      {160, "Frontier Design Group"}, // MM_FRONTIER
      {161, "Viona Development"}, // MM_VIONA
      {162, "Casio"}, // MM_CASIO
      {163, "Diamond Multimedia"}, // MM_DIAMONDMM
      {164, "S3"}, // MM_S3
      {165, "D-Vision Systems"}, // MM_DVISION
      {166, "Netscape Communications"}, // MM_NETSCAPE
      {167, "Soundspace Audio"}, // MM_SOUNDSPACE
      {168, "VanKoevering"}, // MM_VANKOEVERING
      {169, "Q-Team"}, // MM_QTEAM
      {170, "Zefiro Acoustics"}, // MM_ZEFIRO
      {171, "Studer Professional Audio"}, // MM_STUDER
      {172, "Fraunhofer IIS"}, // MM_FRAUNHOFER_IIS
      {65535, "Unregistered (e.g. Behringer)"},
  };
  return manufacturers;
}

} // namespace kelvaro
