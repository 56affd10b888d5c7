"""Checks the geofence geodesy against geographiclib on a sphere of
radius 6,371 km: each input line is "distance lat1 lon1 lat2 lon2 metres"
or "destination lat lon azimuth metres lat2 lon2"; exit 0 when every value
agrees within 1 cm."""
import sys

from geographiclib.geodesic import Geodesic

sphere = Geodesic(6371000.0, 0.0)
worst = 0.0
lines = 0
for line in open(sys.argv[1]):
    parts = line.split()
    if not parts:
        continue
    lines += 1
    values = [float(p) for p in parts[1:]]
    if parts[0] == "distance":
        lat1, lon1, lat2, lon2, ours = values
        error = abs(sphere.Inverse(lat1, lon1, lat2, lon2)["s12"] - ours)
    elif parts[0] == "destination":
        lat, lon, azimuth, metres, lat2, lon2 = values
        # How far our point lies from the true one.
        direct = sphere.Direct(lat, lon, azimuth, metres)
        error = sphere.Inverse(direct["lat2"], direct["lon2"], lat2, lon2)["s12"]
    else:
        print("unknown line:", line.strip())
        sys.exit(2)
    worst = max(worst, error)
    if error > 0.01:
        print("off by %.6f m: %s" % (error, line.strip()))
        sys.exit(1)
if lines == 0:
    print("no lines")
    sys.exit(2)
print("worst %.9f m over %d lines" % (worst, lines))
