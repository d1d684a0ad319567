"""Opens a zip file with Python's zipfile, checks every entry's CRC and prints
one JSON line per entry: python3 zip_check.py ZIP_FILE."""
import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("damaged:", bad)
        sys.exit(2)
    for info in z.infolist():
        print(json.dumps({"name": info.filename, "method": info.compress_type,
                          "date": list(info.date_time), "size": info.file_size,
                          "data": z.read(info).hex()}, ensure_ascii=False))
