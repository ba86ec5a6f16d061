// Terrain models written as GeoTIFF files for the tests that run trelk-graph and draw maps.
#pragma once

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

// A GeoTIFF of width x height cells of `cell` metres, top left corner at
// (originX, originY), heights from heightAt(column, row); NaN heights are
// written as the no-data value -9999. epsg 0: no coordinate system.
inline void writeModel(const std::filesystem::path& path, int width, int height,
                       const std::function<double(int, int)>& heightAt, int epsg = 32632, double cell = 10.0,
                       double originX = 400000.0, double originY = 5170000.0) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* dataset = driver->Create(path.c_str(), width, height, 1, GDT_Float32, nullptr);
    ASSERT_NE(dataset, nullptr);
    double transform[6] = {originX, cell, 0.0, originY, 0.0, -cell};
    dataset->SetGeoTransform(transform);
    if (epsg != 0) {
        OGRSpatialReference reference;
        reference.importFromEPSG(epsg);
        dataset->SetSpatialRef(&reference);
    }
    std::vector<float> heights;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double h = heightAt(column, row);
            heights.push_back(std::isnan(h) ? -9999.0f : static_cast<float>(h));
        }
    }
    GDALRasterBand* band = dataset->GetRasterBand(1);
    band->SetNoDataValue(-9999.0);
    EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, width, height, heights.data(), width, height, GDT_Float32, 0, 0, nullptr),
              CE_None);
    GDALClose(dataset);
}
