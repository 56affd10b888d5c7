# Independent reading of account values with Python's own rules: addresses
# through the ipaddress module, endpoints through str.lower().
#
#   ip HEX...       one line per UTF-8 text (given in hex): the address text, or 0.0.0.0
#   endpoint HEX... one line per UTF-8 text: the lower-cased endpoint without its scheme, in hex
import ipaddress
import sys

cmd = sys.argv[1]
texts = [bytes.fromhex(a).decode("utf-8") for a in sys.argv[2:]]
if cmd == "ip":
    for t in texts:
        try:
            print(str(ipaddress.ip_address(t.strip())))
        except ValueError:
            print("0.0.0.0")
elif cmd == "endpoint":
    for t in texts:
        low = t.lower()
        for scheme in ("https://", "http://"):
            if low.startswith(scheme):
                low = low[len(scheme):]
                break
        print(low.encode("utf-8").hex())
else:
    sys.exit("unknown command " + cmd)
