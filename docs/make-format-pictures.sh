#!/usr/bin/env bash
# Makes the pictures of README's "For other programs": each program's own
# rendering of the file huestrip-cli --format writes for examples/evening.png's
# column 300 within 2/255: POV-Ray 3.8's render of the scene, Chromium's of the
# SVG and of the CSS class, GIMP's gradient fill, Blender's render of a plane
# through the ColorRamp, GMT's colour bar and matplotlib's picture with the map.
# Usage: docs/make-format-pictures.sh BUILD_DIR
#   BUILD_DIR holds bin/huestrip-cli; POV-Ray 3.8 is HUESTRIP_POVRAY38
#   (scripts/build-povray38); the rest are scripts/install-deps formats.
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:?usage: docs/make-format-pictures.sh BUILD_DIR}")/bin/huestrip-cli
povray38=${HUESTRIP_POVRAY38:?set HUESTRIP_POVRAY38 to POV-Ray 3.8 (scripts/build-povray38)}
for tool in chromium gimp blender gmt convert; do
  command -v "$tool" >/dev/null || { echo "make-format-pictures: $tool is missing (scripts/install-deps formats)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$docs/../examples/evening.png" .
"$cli" --format pov38 --srgb --tolerance 2 --column 300 evening.png
"$cli" --format svg,css,ggr,blender,cpt,mpl --tolerance 2 --column 300 evening.png
keep() { convert "$1" -strip -define png:exclude-chunks=date,time "$docs/$2"; }

"$povray38" +IPOV_evening.pov +Opov38.png +W320 +H240 -D +WT2 2>povray.log || { cat povray.log >&2; exit 1; }
keep pov38.png formats-pov38.png

chromium_shot() {
  chromium --headless --disable-gpu --no-sandbox --hide-scrollbars --force-device-scale-factor=1 \
    --window-size=480,64 --screenshot="$work/$2" "file://$work/$1" 2>/dev/null
}
chromium_shot evening.svg svg.png
keep svg.png formats-svg.png
cat >css.html <<'HTML'
<!DOCTYPE html><html><head><link rel="stylesheet" href="evening.css">
<style>html,body{margin:0} div{width:480px;height:64px}</style></head>
<body><div class="evening"></div></body></html>
HTML
chromium_shot css.html css.png
keep css.png formats-css.png

mkdir -p gimp/gradients
cp evening.ggr gimp/gradients/
GIMP2_DIRECTORY=$work/gimp gimp -i -f -b '(let* ((image (car (gimp-image-new 480 64 RGB)))
    (layer (car (gimp-layer-new image 480 64 RGB-IMAGE "ramp" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer image layer 0 0)
  (gimp-context-set-gradient "evening")
  (gimp-drawable-edit-gradient-fill layer GRADIENT-LINEAR 0 FALSE 1 0 FALSE 0 32 480 32)
  (file-png-save RUN-NONINTERACTIVE image layer "'"$work"'/ggr.png" "ggr.png" FALSE 9 FALSE FALSE FALSE FALSE FALSE))' \
  -b '(gimp-quit 0)' >gimp.log 2>&1 || { cat gimp.log >&2; exit 1; }
keep ggr.png formats-ggr.png

cat >render.py <<'PY'
import bpy, runpy, sys
folder = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
runpy.run_path(folder + "/evening_blender.py")
material = bpy.data.materials["evening"]
nodes, links = material.node_tree.nodes, material.node_tree.links
ramp = nodes["evening"]
coordinates = nodes.new("ShaderNodeTexCoord")
split = nodes.new("ShaderNodeSeparateXYZ")
emission = nodes.new("ShaderNodeEmission")
output = nodes.get("Material Output") or nodes.new("ShaderNodeOutputMaterial")
links.new(coordinates.outputs["Generated"], split.inputs[0])
links.new(split.outputs["X"], ramp.inputs["Fac"])
links.new(ramp.outputs["Color"], emission.inputs["Color"])
links.new(emission.outputs["Emission"], output.inputs["Surface"])
bpy.ops.mesh.primitive_plane_add(size=1)
plane = bpy.context.object
plane.scale = (7.5, 1, 1)
plane.data.materials.append(material)
camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
bpy.context.scene.collection.objects.link(camera)
camera.location = (0, 0, 5)
camera.data.type = "ORTHO"
camera.data.ortho_scale = 7.5
scene = bpy.context.scene
scene.camera = camera
scene.render.engine = "CYCLES"
scene.cycles.samples = 4
scene.cycles.use_denoising = False
scene.cycles.device = "CPU"
scene.view_settings.view_transform = "Standard"
scene.render.resolution_x, scene.render.resolution_y = 480, 64
scene.render.resolution_percentage = 100
scene.render.filepath = folder + "/blender.png"
bpy.ops.render.render(write_still=True)
PY
blender -b --factory-startup --python render.py -- "$work" >blender.log 2>&1 || { cat blender.log >&2; exit 1; }
keep blender.png formats-blender.png

gmt begin cpt png >gmt.log 2>&1
gmt colorbar -Cevening.cpt -Dx0/0+w12c/1.6c+h -Bxa0.25 >>gmt.log 2>&1
gmt end >>gmt.log 2>&1 || { cat gmt.log >&2; exit 1; }
keep cpt.png formats-cpt.png

/usr/bin/python3 - <<'PY'
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np
import evening_cmap  # registers "evening" and "evening_r"
figure, axes = plt.subplots(figsize=(4.8, 1.2), dpi=100)
axes.imshow(np.tile(np.linspace(0, 1, 480), (40, 1)), cmap="evening", aspect="auto")
axes.set_yticks([])
figure.tight_layout()
figure.savefig("mpl.png")
PY
keep mpl.png formats-mpl.png
echo "make-format-pictures: wrote docs/formats-*.png"
