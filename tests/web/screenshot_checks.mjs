// Pixel checks of the page's screenshots, for page_test.mjs. The PNGs are
// decoded in a blank page of the same browser (an image on a canvas), so
// that no PNG decoder is needed here, and measured there: only the figures
// come back.
//
// A rectangle is { x, y, w, h } in the screenshot's pixels. A picture is
// what the program last drew ({ width, height, pixels: palette indices,
// palette: 6-bit DAC values }, as window.hazeloopPage.shownPicture() gives
// it).

// Runs in the lab page.
function labFunctions() {
  const images = new Map();
  const wide = (v) => ((v & 63) << 2) | ((v & 63) >> 4);

  async function load(name, base64) {
    const img = new Image();
    img.src = 'data:image/png;base64,' + base64;
    await img.decode();
    const c = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    images.set(name, { width: c.width, height: c.height, data: g.getImageData(0, 0, c.width, c.height).data });
    return { width: c.width, height: c.height };
  }

  // A picture as an RGBA image of its own size.
  function fromPicture(name, p) {
    const data = new Uint8ClampedArray(p.width * p.height * 4);
    for (let i = 0; i < p.width * p.height; ++i) {
      const k = 3 * p.pixels[i];
      data[4 * i] = wide(p.palette[k]);
      data[4 * i + 1] = wide(p.palette[k + 1]);
      data[4 * i + 2] = wide(p.palette[k + 2]);
      data[4 * i + 3] = 255;
    }
    images.set(name, { width: p.width, height: p.height, data });
  }

  const whole = (img) => ({ x: 0, y: 0, w: img.width, h: img.height });

  // Mean colour of each cell of a cols x rows grid over the rectangle.
  function grid(img, r, cols, rows) {
    const out = [];
    for (let cy = 0; cy < rows; ++cy)
      for (let cx = 0; cx < cols; ++cx) {
        const x0 = r.x + Math.floor((cx * r.w) / cols), x1 = r.x + Math.floor(((cx + 1) * r.w) / cols);
        const y0 = r.y + Math.floor((cy * r.h) / rows), y1 = r.y + Math.floor(((cy + 1) * r.h) / rows);
        const sum = [0, 0, 0];
        for (let y = y0; y < y1; ++y)
          for (let x = x0; x < x1; ++x) {
            const o = 4 * (y * img.width + x);
            sum[0] += img.data[o];
            sum[1] += img.data[o + 1];
            sum[2] += img.data[o + 2];
          }
        const n = (x1 - x0) * (y1 - y0);
        out.push(sum.map((s) => s / n));
      }
    return out;
  }

  return {
    load,
    fromPicture,
    // How far two regions' grids of mean colours are apart: the mean and
    // the largest difference of a cell (mean over the three channels), in
    // cells rows[0] to rows[1] of `rows`.
    compareGrids(a, ra, b, rb, cols, rows, from = 0, to = rows) {
      const A = images.get(a), B = images.get(b);
      const ga = grid(A, ra || whole(A), cols, rows), gb = grid(B, rb || whole(B), cols, rows);
      let sum = 0, max = 0, n = 0;
      for (let cy = from; cy < to; ++cy)
        for (let cx = 0; cx < cols; ++cx) {
          const i = cy * cols + cx;
          const d = (Math.abs(ga[i][0] - gb[i][0]) + Math.abs(ga[i][1] - gb[i][1]) +
            Math.abs(ga[i][2] - gb[i][2])) / 3;
          sum += d;
          max = Math.max(max, d);
          n += 1;
        }
      return { mean: sum / n, max };
    },
    // Pixels of the region whose colour is none of the picture's.
    foreign(name, r, picture) {
      const img = images.get(name);
      const allowed = new Set();
      for (let i = 0; i < picture.width * picture.height; ++i) {
        const k = 3 * picture.pixels[i];
        allowed.add((wide(picture.palette[k]) << 16) | (wide(picture.palette[k + 1]) << 8) |
          wide(picture.palette[k + 2]));
      }
      let count = 0, first = null;
      for (let y = r.y; y < r.y + r.h; ++y)
        for (let x = r.x; x < r.x + r.w; ++x) {
          const o = 4 * (y * img.width + x);
          const c = (img.data[o] << 16) | (img.data[o + 1] << 8) | img.data[o + 2];
          if (!allowed.has(c)) {
            count += 1;
            if (!first) first = { x, y, rgb: [img.data[o], img.data[o + 1], img.data[o + 2]] };
          }
        }
      return { count, first, colours: allowed.size };
    },
    // Pixels that differ between two screenshots in the region.
    differing(a, b, r) {
      const A = images.get(a), B = images.get(b);
      let count = 0;
      for (let y = r.y; y < r.y + r.h; ++y)
        for (let x = r.x; x < r.x + r.w; ++x) {
          const o = 4 * (y * A.width + x);
          if (A.data[o] !== B.data[o] || A.data[o + 1] !== B.data[o + 1] || A.data[o + 2] !== B.data[o + 2])
            count += 1;
        }
      return count;
    },
    // Pixels of the region brighter than `level` (the sum of the channels),
    // and the rows that have any.
    lit(name, r, level = 0) {
      const img = images.get(name);
      let count = 0, top = -1, bottom = -1;
      for (let y = r.y; y < r.y + r.h; ++y)
        for (let x = r.x; x < r.x + r.w; ++x) {
          const o = 4 * (y * img.width + x);
          if (img.data[o] + img.data[o + 1] + img.data[o + 2] > level) {
            count += 1;
            if (top < 0) top = y;
            bottom = y;
          }
        }
      return { count, top, bottom, fraction: count / (r.w * r.h) };
    },
    // Pixels near a colour (each channel within `within`).
    near(name, r, rgb, within) {
      const img = images.get(name);
      let count = 0;
      for (let y = r.y; y < r.y + r.h; ++y)
        for (let x = r.x; x < r.x + r.w; ++x) {
          const o = 4 * (y * img.width + x);
          if (Math.abs(img.data[o] - rgb[0]) <= within && Math.abs(img.data[o + 1] - rgb[1]) <= within &&
              Math.abs(img.data[o + 2] - rgb[2]) <= within)
            count += 1;
        }
      return count;
    },
  };
}

export async function openLab(browser) {
  const page = await browser.newPage();
  await page.goto('about:blank');
  await page.evaluate(`window.lab = (${labFunctions.toString()})();`);
  const call = (fn, ...args) => page.evaluate(([f, a]) => window.lab[f](...a), [fn, args]);
  return {
    // Keeps a PNG (a Buffer) under a name; returns its size.
    load: (name, png) => call('load', name, png.toString('base64')),
    // Keeps a picture of the program under a name, as an image.
    picture: (name, picture) => call('fromPicture', name, picture),
    compareGrids: (a, ra, b, rb, cols, rows, from, to) =>
      call('compareGrids', a, ra, b, rb, cols, rows, from, to),
    foreign: (name, rect, picture) => call('foreign', name, rect, picture),
    differing: (a, b, rect) => call('differing', a, b, rect),
    lit: (name, rect, level) => call('lit', name, rect, level),
    near: (name, rect, rgb, within) => call('near', name, rect, rgb, within),
    close: () => page.close(),
  };
}

// The whole pixels inside an element's box (its edges may be shared with
// what is around it).
export function inside(box) {
  const x = Math.ceil(box.x) + 1, y = Math.ceil(box.y) + 1;
  return { x, y, w: Math.floor(box.x + box.width) - 1 - x, h: Math.floor(box.y + box.height) - 1 - y };
}
