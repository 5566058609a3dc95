# The end-to-end cases of the Windows tool: the answers typed (each "\n" is
# typed as CR LF on Windows and LF on Linux, or LF on both with LF_ONLY), the exit status where it is
# fixed whatever the build holds, and console fragments (hex bytes; Shift_JIS,
# CR LF) that must appear. Every case is also compared with the Linux build.
# Drives: q holds the sample archive, r is empty, m does not exist.

# "Error!  ドライブが無効です。\r\n"
set(invalid_drive 4572726f72212020836883898343837582aa96b38cf882c582b781420d0a)
# "Error!  ファイルが見つかりません。> " and the path
set(not_found 4572726f72212020837483408343838b82aa8ca982c282a982e882dc82b982f181423e20)
set(m_path 6d3a5c444154412e300d0a)  # "m:\DATA.0\r\n"
set(r_path 723a5c444154412e300d0a)  # "r:\DATA.0\r\n"
set(c_path 633a5c444154412e300d0a)  # "c:\DATA.0\r\n"
# "Error!  不正な引数が入力されました。in Image No.\r\n"
set(bad_number 4572726f72212020957390b382c888f8909482aa93fc97cd82b382ea82dc82b582bd8142696e20496d616765204e6f2e0d0a)
# "0 : 終了\r\n\r\nnumber >\r\n": the menu's end and the answer's line end
set(menu_end 30203a208f4997b90d0a0d0a6e756d626572203e0d0a)
# "パレット0の色を#010101にしますか？ (y/n) >\r\n"
set(ask_pal0 8370838c836283673082cc904682f02330313031303182c982b582dc82b782a981482028792f6e29203e0d0a)

# Paths that open no archive or find no set.
orvalis_dialogue_case(quit INPUT "q\n0\n" STATUS 0 EXPECT ${menu_end})
orvalis_dialogue_case(quit-typed-07 INPUT "q\n07\n" STATUS 0 EXPECT ${menu_end})
orvalis_dialogue_case(quit-on-missing-drive INPUT "m\n0\n" STATUS 0 EXPECT ${menu_end})
orvalis_dialogue_case(invalid-drive INPUT "1\n" STATUS 255 EXPECT ${invalid_drive})
orvalis_dialogue_case(invalid-drive-star INPUT "*\nq\n2\n" STATUS 255 EXPECT ${invalid_drive})
# Enter alone is the answer; the line after it ("q") is dropped.
orvalis_dialogue_case(invalid-drive-enter INPUT "\nq\n2\n" STATUS 255 EXPECT ${invalid_drive})
orvalis_dialogue_case(missing-drive INPUT "m\n2\n" STATUS 255 EXPECT ${not_found}${m_path})
orvalis_dialogue_case(drive-without-archive INPUT "r\n2\n" STATUS 255 EXPECT ${not_found}${r_path})
orvalis_dialogue_case(drive-typed-cd INPUT "cd\n2\n" STATUS 255 EXPECT ${not_found}${c_path})
orvalis_dialogue_case(invalid-number INPUT "q\n9\n" STATUS 255 EXPECT ${bad_number})
orvalis_dialogue_case(invalid-number-letter INPUT "q\na\n" STATUS 255 EXPECT ${bad_number})
orvalis_dialogue_case(invalid-number-enter INPUT "q\n\n2\n" STATUS 255 EXPECT ${bad_number})
orvalis_dialogue_case(invalid-number-missing-drive INPUT "m\n9\n" STATUS 255
                      EXPECT ${not_found}${m_path})
orvalis_dialogue_case(input-ends-at-drive INPUT "" STATUS 255)
orvalis_dialogue_case(input-ends-at-number INPUT "q\n" STATUS 255)

# Every menu entry on the sample archive. The palette-0 question comes before
# entries 6 to 8; Enter alone there drops the next line ("y"), so the second
# asking gets "n".
# DONE: files whose "done > NAME" line must be printed (the first and the
# last of a set whose names the format fixes).
orvalis_dialogue_case(menu1 INPUT "q\n1\n" STATUS 0 WRITES_FILES DONE EV001.BMP EV169.BMP)
orvalis_dialogue_case(menu2 INPUT "q\n2\n" STATUS 0 WRITES_FILES DONE FACE_000.BMP FACE_139.BMP)
orvalis_dialogue_case(menu2-drive-Q INPUT "Q\n2\n" STATUS 0 WRITES_FILES DONE FACE_000.BMP)
orvalis_dialogue_case(menu2-typed-25 INPUT "q\n25\n" STATUS 0 WRITES_FILES DONE FACE_000.BMP)
orvalis_dialogue_case(menu2-lf-line-ends INPUT "q\n2\n" LF_ONLY STATUS 0 WRITES_FILES
                      DONE FACE_000.BMP)
orvalis_dialogue_case(menu6-lf-line-ends INPUT "q\n6\n\ny\nn\n" LF_ONLY STATUS 0 WRITES_FILES
                      EXPECT ${ask_pal0}${ask_pal0})
orvalis_dialogue_case(menu2-last-line-unended INPUT "q\n2" STATUS 0 WRITES_FILES DONE FACE_139.BMP)
orvalis_dialogue_case(menu3 INPUT "q\n3\n" STATUS 0 WRITES_FILES DONE ITEM_01.BMP ITEM_25.BMP)
orvalis_dialogue_case(menu4 INPUT "q\n4\n" STATUS 0 WRITES_FILES
                      DONE TITLE_0.BMP MAP.BMP KUNSHU_0s.BMP MEET00.BMP GMOVER_3.BMP)
orvalis_dialogue_case(menu5 INPUT "q\n5\n" STATUS 0 WRITES_FILES DONE FLD001_1.BMP FLD031_2.BMP)
orvalis_dialogue_case(menu6-yes INPUT "q\n6\ny\n" STATUS 0 WRITES_FILES EXPECT ${ask_pal0}
                      DONE FIELD_01_01_01.BMP FIELD_12_12.BMP)
orvalis_dialogue_case(menu6-no INPUT "q\n6\nN\n" STATUS 0 WRITES_FILES EXPECT ${ask_pal0})
orvalis_dialogue_case(menu6-asked-again INPUT "q\n6\nx\n\ny\nn\n" STATUS 0 WRITES_FILES
                      EXPECT ${ask_pal0}${ask_pal0}${ask_pal0})
orvalis_dialogue_case(menu7-no INPUT "q\n7\nn\n" STATUS 0 WRITES_FILES EXPECT ${ask_pal0})
orvalis_dialogue_case(menu8-yes INPUT "q\n8\nY\n" STATUS 0 WRITES_FILES EXPECT ${ask_pal0})
