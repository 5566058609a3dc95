# End-to-end cases of orvalis.exe under wine, each against the Linux
# orvalis given the same arguments (see wine_cli.cmake). @UP@ is the folder
# that holds drive-q/ (the sample's DATA.0) and sources/ (wine_setup.cmake).

# Every subcommand on the sample, from each kind of SOURCE.
foreach(source file folder iso drive)
  orvalis_cli_case(extract-bmp-${source} SOURCE ${source} STATUS 0
                   ARGS extract --jobs 3 --out out --manifest files.json @SOURCE@
                   COMPARE out files.json
                   EXPECT "out\\events\\EV001.BMP" "portraits: 140 files in out\\portraits")
  orvalis_cli_case(list-json-${source} SOURCE ${source} STATUS 0 ARGS list --json @SOURCE@)
  orvalis_cli_case(info-${source} SOURCE ${source} STATUS 0 ARGS info @SOURCE@)
endforeach()
orvalis_cli_case(extract-png-file SOURCE file STATUS 0
                 ARGS extract --format png --transparent --out out @SOURCE@ COMPARE out)
orvalis_cli_case(extract-png-iso SOURCE iso STATUS 0
                 ARGS extract --format png --png-level 9 --jobs 1 --out out @SOURCE@ COMPARE out)
orvalis_cli_case(extract-flat-gallery SOURCE file STATUS 0
                 ARGS extract --flat --set 2-4 --gallery --out out @SOURCE@ COMPARE out)
orvalis_cli_case(list-png SOURCE folder STATUS 0 ARGS list --format png --set soldiers @SOURCE@)
orvalis_cli_case(gallery SOURCE none STATUS 0 PREPARE extract -q --format png --out out
                 @UP@/drive-q/DATA.0 ARGS gallery out COMPARE out)

# A drive whose file system does not show DATA.0 (e:, an empty folder):
# its raw disc read as the image it holds (\\.\E:, wine's e:: device,
# the image itself); for Linux the image.
orvalis_cli_case(extract-bmp-raw SOURCE raw STATUS 0 ARGS extract --out out @SOURCE@ COMPARE out)
orvalis_cli_case(info-raw SOURCE raw STATUS 0 NO_TEXT ARGS info @SOURCE@
                 EXPECT "source:     e:" "kind:       device holding an ISO 9660 image"
                 "DATA.0:     55,113,728 bytes in 1 extent, from block")

# SOURCE left out: the drives holding DATA.0, the disc drive (s:) first,
# then q:; with q: seen empty, the one that holds it is used and named.
orvalis_cli_case(search-several SOURCE none STATUS 2 WINDOWS_ONLY ARGS info
                 EXPECT "orvalis: SOURCE not given, and 2 drives hold DATA.0: S:, Q:; name one as SOURCE")
orvalis_cli_case(search-one SOURCE search STATUS 0 HIDE_DRIVE_Q NO_TEXT
                 ARGS extract --set items --out out @SOURCE@ COMPARE out
                 EXPECT "orvalis: SOURCE not given: using S:, the drive that holds DATA.0")

# A folder named in Japanese, for --out, --manifest and --pictures.
orvalis_cli_case(japanese-out SOURCE file STATUS 0
                 ARGS extract --set items,6 --out 写真/オルヴァリス --manifest 写真/オルヴァリス/一覧.json
                 @SOURCE@
                 COMPARE 写真 EXPECT "写真\\オルヴァリス\\items\\ITEM_01.BMP")
orvalis_cli_case(japanese-pictures SOURCE file STATUS 0
                 PREPARE extract -q --set portraits --out 写真 @UP@/sources/random/DATA.0
                 ARGS inject --pictures 写真 --out NEW.0 @SOURCE@ COMPARE NEW.0)

# Inject: every picture changed, NEW the Linux NEW byte for byte.
orvalis_cli_case(inject-bmp-file SOURCE file STATUS 0
                 ARGS inject --pictures @UP@/sources/edits-bmp --out NEW.0 --manifest ranges.json
                 @SOURCE@ COMPARE NEW.0 ranges.json)
orvalis_cli_case(inject-bmp-iso SOURCE iso STATUS 0
                 ARGS inject --pictures @UP@/sources/edits-bmp --out new.iso @SOURCE@ COMPARE new.iso)
orvalis_cli_case(inject-png-file SOURCE file STATUS 0
                 ARGS inject --pictures @UP@/sources/edits-png --out NEW.0 @SOURCE@ COMPARE NEW.0)
orvalis_cli_case(inject-png-drive SOURCE drive STATUS 0
                 ARGS inject --jobs 2 --pictures @UP@/sources/edits-png --out NEW.0 @SOURCE@
                 COMPARE NEW.0)
orvalis_cli_case(inject-dry-run SOURCE folder STATUS 0
                 ARGS inject --dry-run --set items --pictures @UP@/sources/edits-bmp --out NEW.0
                 @SOURCE@)

# Refusals: the same words and status.
orvalis_cli_case(no-such-source SOURCE none STATUS 2 ARGS info nowhere/DATA.0)
orvalis_cli_case(folder-without-archive SOURCE none STATUS 2 ARGS list @UP@/drive-r)
orvalis_cli_case(unknown-option SOURCE file STATUS 2 ARGS extract --fromat png @SOURCE@)
orvalis_cli_case(out-is-a-file SOURCE file STATUS 2
                 ARGS extract --out @UP@/drive-q/DATA.0 @SOURCE@)

# Output that cannot be written: the same message and status. A full disk
# (one job, so that files are named one after another): the portraits that
# fit are kept whole, the first that does not is named, the set ends there.
# A read-only folder: refused before any work.
orvalis_cli_case(full-disk SOURCE file STATUS 1 SPOIL full NO_TEXT KEPT_SET portraits
                 PREPARE extract -q --set portraits --out reference @UP@/drive-q/DATA.0
                 REFERENCE reference
                 ARGS extract --jobs 1 --set portraits --out out @SOURCE@)
orvalis_cli_case(read-only-folder SOURCE file STATUS 2 SPOIL read-only
                 SAYS "Permission denied|Read-only file system"
                 ARGS extract --set portraits --out out @SOURCE@)

# Files a run must never write over, known by the file they reach (on
# Windows the volume's serial number and the file's index): SOURCE as the
# manifest, SOURCE as inject's NEW.
orvalis_cli_case(manifest-over-source SOURCE file STATUS 2
                 ARGS extract --out out --manifest @UP@/drive-q/DATA.0 @SOURCE@)
orvalis_cli_case(new-over-source SOURCE folder STATUS 2
                 ARGS inject --pictures @UP@/sources/edits-bmp --out @UP@/drive-q/DATA.0 @SOURCE@)
orvalis_cli_case(manifest-over-source-by-drive SOURCE file STATUS 2 WINDOWS_ONLY
                 ARGS extract --out out --manifest q:/DATA.0 @SOURCE@
                 EXPECT "orvalis: --manifest q:\\DATA.0: is SOURCE (..\\..\\..\\drive-q\\DATA.0) itself")

# The diff of two sources, the checksums, the check of a folder and the
# patch: as on Linux, the patch byte for byte.
orvalis_cli_case(diff-same SOURCE file STATUS 0 ARGS diff @SOURCE@ @SOURCE@)
orvalis_cli_case(checksums SOURCE file STATUS 0
                 ARGS extract --checksums --set items --out out @SOURCE@ COMPARE out)
orvalis_cli_case(verify SOURCE file STATUS 0 PREPARE extract -q --set items --out out
                 @UP@/drive-q/DATA.0 ARGS verify --set items @SOURCE@ out)
orvalis_cli_case(inject-patch SOURCE file STATUS 0 NO_TEXT
                 ARGS inject --pictures @UP@/sources/edits-bmp --patch new.xd @SOURCE@
                 COMPARE new.xd)
